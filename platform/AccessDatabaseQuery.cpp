/*
 * Evaluates a saved select query in memory from its stored definition rows, or refuses it with a
 * reason. TQueryRead fetches a definition and gives TQuery a reader for its inputs, which leads
 * back to TQueryRead when an input is itself a query. TQuery sorts the definition into parts and
 * loads the inputs, then joins, filters, orders and projects tuples of row indexes. TParser
 * resolves names against the loaded columns, so inputs must be read before a text is parsed. A
 * TRefusal thrown at any depth becomes an EAccessDatabaseError in Evaluate, and one TWork budget
 * covers the query with those below it.
 */
#include "platform/AccessDatabaseQuery.h"

#include "platform/SysUtils.h"

#include <QHash>
#include <algorithm>

namespace {

// Unscoped on purpose of use: the values serve directly as case labels for the integer Attribute
// of a definition row in Collect, which refuses a number not listed here.
enum Attribute {
    AttrKind = 0,
    AttrParameter = 2,
    AttrOptions = 3,
    AttrRemoteDatabase = 4,
    AttrInput = 5,
    AttrOutput = 6,
    AttrJoin = 7,
    AttrCondition = 8,
    AttrGroupBy = 9,
    AttrHaving = 10,
    AttrOrderBy = 11,
    AttrEnd = 255,
};

// The one kind that is evaluated; Collect refuses a definition whose kind row has another flag,
// naming it through QueryKindName.
constexpr int SelectQuery = 1;
// The two option bits Collect lets through. Only the first changes the result, by adding the
// columns of every input; the second is accepted and has no further effect here.
constexpr int OptionAllColumns = 0x01;
constexpr int OptionOwnerAccess = 0x04;
// Left and right refer to the two names as the definition stores them, not to the order in which
// the tables get joined; Joined translates one into the other.
constexpr int JoinInner = 1;
constexpr int JoinLeft = 2;
constexpr int JoinRight = 3;

// Bounds against damaged definitions and runaway joins.
constexpr int MaxNesting = 64;
// Checked in Push, so it bounds every intermediate list of a join and not just the final result.
constexpr size_t MaxResultRows = 1'000'000;
// Rows times output columns of one result: far more than a master holds.
constexpr size_t MaxResultCells = 2'000'000;
// What Access itself takes in one query: tables, output columns, and terms
// joined by And or Or in one condition.
constexpr size_t MaxInputs = 32;
// Counted after a star has been expanded into its columns.
constexpr size_t MaxOutputColumns = 255;
constexpr int MaxConditionTerms = 100;
// Saved queries read from saved queries: a loop of them ends here.
constexpr int MaxQueryNesting = 16;

// Why a query is not evaluated; becomes the error naming the query.
struct TRefusal {
    // A clause that completes "query X cannot be read: ...", hence the wording "it reads ..." or
    // "its join ..." throughout.
    QString Reason;
};

// TRefusal is no Exception, so code that may refuse has to run below Evaluate, which translates
// it. Being noreturn lets a switch case end in a refusal without a break or a return.
[[noreturn]] void Refuse(const QString& reason) {
    throw TRefusal{reason};
}

// The steps taken so far by one read of a query and the queries it reads.
class TWork {
public:
    // One object is handed by reference through nested queries, so a query reading ten others
    // spends from the same budget as they do.
    explicit TWork(int64_t maxSteps) : FMaxSteps(maxSteps) {}

    // Adds first and then compares, so the limit itself is still allowed: with a limit of 10 and 6
    // steps taken, 4 more pass and a further 1 is refused. For conditions, sorting and output the
    // caller charges the whole product before doing the work.
    void Take(int64_t steps) {
        FSteps += steps;
        if (FSteps > FMaxSteps)
            Refuse(Format(u"it takes more than %d steps with the tables and queries it reads", {FMaxSteps}));
    }

private:
    int64_t FMaxSteps;
    int64_t FSteps = 0;
};

QString QueryKindName(int kind) {
    switch (kind) {
    case 2:
        return QStringLiteral("a make-table query");
    case 3:
        return QStringLiteral("an append query");
    case 4:
        return QStringLiteral("an update query");
    case 5:
        return QStringLiteral("a delete query");
    case 6:
        return QStringLiteral("a crosstab query");
    case 7:
        return QStringLiteral("a data-definition query");
    case 8:
        return QStringLiteral("a pass-through query");
    case 9:
        return QStringLiteral("a union query");
    default:
        return Format(u"a query of the unknown kind %d", {kind});
    }
}

// --- expressions ----------------------------------------------------------

enum class TTokenKind { Name, Number, Text, Symbol, End };

// One word of a condition. Text holds the content without its brackets or quotes, so Kind and
// Bracketed are what tells the column [Or] or the text 'Or' from the operator.
struct TToken {
    TTokenKind Kind = TTokenKind::End;
    QString Text;
    bool Bracketed = false; // a name written [like this]
};

// Every character beyond ASCII counts as part of a name, so a bare name in Japanese script stays
// one token even with signs in it that are neither letters nor digits.
bool IsNameChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_' || c.unicode() > 0x7f;
}

// Cuts the text from left to right and closes the list with an End token, on which the parser
// relies to stop. For example [a b].c<>"x" gives Name a b, Symbol ., Name c, Symbol <>, Text x,
// End.
std::vector<TToken> Tokenize(const QString& text) {
    std::vector<TToken> tokens;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == u'[') {
            // The name runs to the next closing bracket and is taken as it stands, spaces and
            // operators included.
            const qsizetype end = text.indexOf(u']', i + 1);
            if (end < 0)
                Refuse(Format(u"the name in %s is not closed", {text}));
            tokens.push_back({TTokenKind::Name, text.mid(i + 1, end - i - 1), true});
            i = end + 1;
        } else if (c == u'"' || c == u'\'') {
            QString value;
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= n)
                    Refuse(Format(u"the text in %s is not closed", {text}));
                if (text[j] == c) {
                    // A doubled quote stands for one quote inside the text: 'it''s' gives it's.
                    // The extra step skips the second quote, which would otherwise end the text.
                    if (j + 1 < n && text[j + 1] == c) {
                        value += c;
                        ++j;
                        continue;
                    }
                    break;
                }
                value += text[j];
            }
            tokens.push_back({TTokenKind::Text, value});
            i = j + 1;
        } else if (c.isDigit() && c.unicode() < 0x80) {
            qsizetype j = i;
            // Dots are taken without counting them: 1.2.3 becomes one token, and Number refuses it
            // when the conversion fails.
            while (j < n && ((text[j].isDigit() && text[j].unicode() < 0x80) || text[j] == u'.'))
                ++j;
            tokens.push_back({TTokenKind::Number, text.mid(i, j - i)});
            i = j;
        } else if (IsNameChar(c)) {
            qsizetype j = i;
            while (j < n && IsNameChar(text[j]))
                ++j;
            tokens.push_back({TTokenKind::Name, text.mid(i, j - i)});
            i = j;
        } else {
            // The two-character operators must be tried first, or <= would fall apart into < and
            // =. Any other character becomes a symbol of its own, and the parser refuses those it
            // has no use for.
            const QString two = text.mid(i, 2);
            const bool pair = two == u"<>" || two == u"<=" || two == u">=";
            tokens.push_back({TTokenKind::Symbol, pair ? two : QString(c)});
            i += pair ? 2 : 1;
        }
    }
    tokens.push_back({TTokenKind::End, {}});
    return tokens;
}

// A column of one of the query's inputs.
struct TColumnRef {
    // Both are indexes, Input into the query's FInputs and Column into that input's Rows.Columns;
    // -1 means not resolved. They stay valid because the inputs do not change once the query is
    // constructed.
    int Input = -1;
    int Column = -1;
    TAccessValueKind Kind = TAccessValueKind::Text;
};

using TResolver = std::function<TColumnRef(const QString& qualifier, const QString& name)>;

// A node of a parsed condition, owning its operands. Compare, And and Or use both Left and Right;
// Not and IsNull use Left alone; Column and Literal are leaves.
struct TNode {
    enum class TOp { Column, Literal, Compare, And, Or, Not, IsNull };
    TOp Op = TOp::Literal;
    TColumnRef Ref;                                 // Column
    TAccessValue Value;                             // Literal
    TAccessValueKind Kind = TAccessValueKind::Text; // Column, Literal
    QString Operator;                               // Compare
    bool Negated = false;                           // IsNull: Is Not Null
    std::unique_ptr<TNode> Left;
    std::unique_ptr<TNode> Right;

    // Values and conditions come out of the same parsing methods, so this is how the parser tells
    // "a" from "a = 1" when it checks that each stands in a fitting place.
    bool IsValue() const { return Op == TOp::Column || Op == TOp::Literal; }
};
using TNodePtr = std::unique_ptr<TNode>;

bool IsComparison(const QString& symbol) {
    return symbol == u"=" || symbol == u"<>" || symbol == u"<" || symbol == u">" || symbol == u"<=" ||
           symbol == u">=";
}

// Access's own text of a condition: names in brackets or bare, "t.c" column
// references, literals, comparisons, Is [Not] Null, And, Or, Not, parentheses.
class TParser {
public:
    // The resolver is kept by reference and must outlive the parser. The tree that is returned
    // refers to neither, so a temporary parser is enough to make one.
    TParser(const QString& text, const TResolver& resolve)
        : FText(text), FTokens(Tokenize(text)), FResolve(resolve) {}

    // Parses by descent, from the loosest binding to the tightest: Or, And, Not, Comparison,
    // Primary. The whole text must be used up, and a lone value such as "a" or "(a)" is refused
    // because there would be nothing to test.
    TNodePtr Condition() {
        TNodePtr node = Or();
        ExpectEnd();
        if (node->IsValue())
            Refuse(Format(u"the condition %s compares nothing", {FText}));
        return node;
    }

    // Used for output and ordering expressions. It begins at Primary, so a column in parentheses
    // is accepted, while a literal, a comparison or any calculation is refused.
    TNodePtr Column() {
        TNodePtr node = Primary();
        ExpectEnd();
        if (node->Op != TNode::TOp::Column)
            Refuse(Format(u"%s is no column", {FText}));
        return node;
    }

    // The nodes of what was parsed: the steps of testing it on one row.
    int Nodes() const { return FNodes; }

private:
    // Does no bounds check: it relies on the End token not being passed. Code that takes a token
    // which may be End has to refuse it at once, as Primary and the part after a dot do.
    const TToken& Peek() const { return FTokens[FPosition]; }
    // Returns a copy and moves on; the bound keeps a repeated call at the end on the End token.
    TToken Take() { return FTokens[std::min(FPosition++, FTokens.size() - 1)]; }

    // Brackets take the special meaning away, so [Or] is an ordinary column name while or, Or and
    // OR are the operator.
    bool IsKeyword(const TToken& token, QStringView word) const {
        return token.Kind == TTokenKind::Name && !token.Bracketed &&
               token.Text.compare(word, Qt::CaseInsensitive) == 0;
    }
    bool IsSymbol(const TToken& token, QStringView symbol) const {
        return token.Kind == TTokenKind::Symbol && token.Text == symbol;
    }

    // Picks the most telling reason for a token that does not fit: the text stopped early, a
    // subquery begins, or the token is something not evaluated here.
    [[noreturn]] void Unexpected(const TToken& token) const {
        if (token.Kind == TTokenKind::End)
            Refuse(Format(u"%s ends too early", {FText}));
        if (IsKeyword(token, u"SELECT") || IsKeyword(token, u"EXISTS"))
            Refuse(Format(u"it holds a subquery (%s)", {FText}));
        Refuse(Format(u"it uses \"%s\" (%s), which is not evaluated here", {token.Text, FText}));
    }

    void ExpectEnd() {
        if (Peek().Kind != TTokenKind::End)
            Unexpected(Peek());
    }

    // Called for each open parenthesis and each Not, because both recurse; the caller lowers
    // FDepth again afterwards. A refusal in between leaves it raised, which does no harm since the
    // parser is then abandoned.
    void Enter() {
        if (++FDepth > MaxNesting)
            Refuse(Format(u"%s is nested too deeply", {FText}));
    }

    // Each term joined by And or Or makes the tree one level deeper: the
    // terms are bounded so that testing and freeing it stay within the stack.
    void NextTerm() {
        // FTerms starts at 1 for the first term, so 99 operators make 100 terms and pass, and the
        // next one is refused. The count runs over the whole text, not over each parenthesis.
        if (++FTerms > MaxConditionTerms)
            Refuse(Format(u"%s joins more than %d terms", {FText, MaxConditionTerms}));
    }

    // Counts the node as well as building it. Literal and the column branch of Primary add to
    // FNodes themselves, as a new kind of node must do too, or testing it would not be charged.
    TNodePtr Make(TNode::TOp op, TNodePtr left, TNodePtr right = nullptr) {
        ++FNodes;
        auto node = std::make_unique<TNode>();
        node->Op = op;
        node->Left = std::move(left);
        node->Right = std::move(right);
        return node;
    }

    // Needed because Comparison passes a bare value upwards: in "a And b = 1" the left side is no
    // condition, and Test would only ever find it Unknown.
    void RequireCondition(const TNode& node) const {
        if (node.IsValue())
            Refuse(Format(u"%s combines a value where a condition belongs", {FText}));
    }

    // Builds a tree leaning left: a Or b Or c becomes (a Or b) Or c. The operands are checked only
    // when an Or was found, so that a lone value can pass up to the parenthesis or the comparison
    // it belongs to.
    TNodePtr Or() {
        TNodePtr left = And();
        while (IsKeyword(Peek(), u"OR")) {
            Take();
            NextTerm();
            TNodePtr right = And();
            RequireCondition(*left);
            RequireCondition(*right);
            left = Make(TNode::TOp::Or, std::move(left), std::move(right));
        }
        return left;
    }

    // Works as Or does, one level tighter: x Or y And z is read as x Or (y And z).
    TNodePtr And() {
        TNodePtr left = Not();
        while (IsKeyword(Peek(), u"AND")) {
            Take();
            NextTerm();
            TNodePtr right = Not();
            RequireCondition(*left);
            RequireCondition(*right);
            left = Make(TNode::TOp::And, std::move(left), std::move(right));
        }
        return left;
    }

    // Binds looser than a comparison, so Not a = 1 means Not (a = 1). It calls itself to allow Not
    // Not x, which is why the depth is counted.
    TNodePtr Not() {
        if (!IsKeyword(Peek(), u"NOT"))
            return Comparison();
        Take();
        Enter();
        TNodePtr operand = Not();
        --FDepth;
        RequireCondition(*operand);
        return Make(TNode::TOp::Not, std::move(operand));
    }

    // Reads one value and, if there is one, a single comparison or null test after it. Comparisons
    // do not chain: in a = b = c the second sign is left over and refused by the caller's end or
    // parenthesis check.
    TNodePtr Comparison() {
        TNodePtr left = Primary();
        const TToken& next = Peek();
        if (next.Kind == TTokenKind::Symbol && IsComparison(next.Text)) {
            // The operator has to be taken before the right side is parsed, because parsing moves
            // the position on.
            const QString op = Take().Text;
            TNodePtr right = Primary();
            if (!left->IsValue() || !right->IsValue())
                Refuse(Format(u"%s compares a condition", {FText}));
            // Both sides must be numbers or both texts. Test relies on this when it compares by
            // the kind of the left side alone, and so do the join keys, which are formed for each
            // side separately.
            if (left->Kind != right->Kind || left->Kind == TAccessValueKind::Other)
                Refuse(Format(u"%s compares values of different or unsupported kinds", {FText}));
            TNodePtr node = Make(TNode::TOp::Compare, std::move(left), std::move(right));
            node->Operator = op;
            return node;
        }
        if (IsKeyword(next, u"IS")) {
            Take();
            // Any kind of value may be asked for null, also one whose values are not compared
            // here, since only its presence matters.
            const bool negated = IsKeyword(Peek(), u"NOT");
            if (negated)
                Take();
            if (!IsKeyword(Peek(), u"NULL"))
                Unexpected(Peek());
            Take();
            if (!left->IsValue())
                Refuse(Format(u"%s asks whether a condition is null", {FText}));
            TNodePtr node = Make(TNode::TOp::IsNull, std::move(left));
            node->Negated = negated;
            return node;
        }
        return left;
    }

    TNodePtr Literal(TAccessValue value, TAccessValueKind kind) {
        ++FNodes;
        auto node = std::make_unique<TNode>();
        node->Op = TNode::TOp::Literal;
        node->Value = std::move(value);
        node->Kind = kind;
        return node;
    }

    // Brings the number into one text form with 17 significant digits, enough for a double to
    // survive the way through text and back: 1.50 becomes 1.5. The sign arrives separately because
    // the tokenizer makes the minus a symbol.
    TNodePtr Number(const QString& digits, bool negative) {
        bool ok = false;
        const double value = digits.toDouble(&ok);
        if (!ok)
            Refuse(Format(u"%s is no number", {digits}));
        return Literal(QString::number(negative ? -value : value, 'g', 17), TAccessValueKind::Number);
    }

    // Reads a literal, a parenthesis or a column reference. It takes its token before looking at
    // it, so whatever cannot begin a value has to end in a refusal here.
    TNodePtr Primary() {
        const TToken token = Take();
        switch (token.Kind) {
        case TTokenKind::Number:
            return Number(token.Text, false);
        case TTokenKind::Text:
            return Literal(token.Text, TAccessValueKind::Text);
        case TTokenKind::Symbol:
            if (token.Text == u"(") {
                // Starts again at the loosest level, so the parenthesis may hold a value or a
                // whole condition. It gets no node of its own; the inner tree already has the
                // right shape.
                Enter();
                TNodePtr inner = Or();
                --FDepth;
                if (Peek().Kind == TTokenKind::End)
                    Refuse(Format(u"a parenthesis in %s is not closed", {FText}));
                if (!IsSymbol(Peek(), u")"))
                    Unexpected(Peek());
                Take();
                return inner;
            }
            // A minus counts only directly before a number literal. There is no arithmetic, so -a
            // and a - 1 are both refused.
            if (token.Text == u"-" && Peek().Kind == TTokenKind::Number)
                return Number(Take().Text, true);
            Unexpected(token);
        case TTokenKind::End:
            Unexpected(token);
        case TTokenKind::Name:
            break;
        }
        // Access stores True as -1 and False as 0. As number literals they can be compared with
        // number columns only.
        if (IsKeyword(token, u"TRUE") || IsKeyword(token, u"FALSE"))
            return Literal(IsKeyword(token, u"TRUE") ? QStringLiteral("-1") : QStringLiteral("0"),
                           TAccessValueKind::Number);
        // These words cannot begin a value, so "a = Null" is refused here. Written in brackets
        // they are names and pass.
        for (QStringView word :
             {u"AND", u"OR", u"NOT", u"IS", u"NULL", u"LIKE", u"IN", u"BETWEEN", u"SELECT", u"EXISTS"})
            if (IsKeyword(token, word))
                Unexpected(token);
        // A name followed by a parenthesis would be a function call; checking it before the name
        // is resolved gives the fitting reason instead of an unknown column.
        if (IsSymbol(Peek(), u"("))
            Refuse(Format(u"it calls the function %s (%s)", {token.Text, FText}));
        QString qualifier;
        QString name = token.Text;
        if (IsSymbol(Peek(), u".")) {
            Take();
            // After a dot any name will do, even a reserved word, so t.Null is the column Null of
            // t.
            const TToken column = Take();
            if (column.Kind != TTokenKind::Name)
                Unexpected(column);
            qualifier = name;
            name = column.Text;
            // At most one qualifier is understood: a.b.c is refused, not cut down to a.b.
            if (IsSymbol(Peek(), u"(") || IsSymbol(Peek(), u"."))
                Unexpected(Peek());
        }
        ++FNodes;
        auto node = std::make_unique<TNode>();
        node->Op = TNode::TOp::Column;
        // The resolver refuses a name that is unknown or ambiguous, so a column node that exists
        // points to exactly one column.
        node->Ref = FResolve(qualifier, name);
        node->Kind = node->Ref.Kind;
        return node;
    }

    // The complete text, kept for the messages; the tokens alone would not show the user which
    // condition is meant.
    QString FText;
    std::vector<TToken> FTokens;
    size_t FPosition = 0;
    int FDepth = 0;
    int FTerms = 1;
    int FNodes = 0;
    const TResolver& FResolve;
};

// --- evaluation -----------------------------------------------------------

// One combination of input rows; -1 where an outer join found no row.
using TTuple = std::vector<int>;

// Logic with nulls: a comparison with a missing value is Unknown, and a row is kept only when its
// conditions are True.
enum class TTruth { False, True, Unknown };

// A number column with a text that is no number refuses the whole query rather than counting as 0
// and giving a wrong row.
double ToNumber(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok)
        Refuse(Format(u"the value %s is no number", {text}));
    return value == 0 ? 0 : value; // -0 and 0 are one value
}

// Gives -1, 0 or 1. The kind decides the outcome: as numbers 10 comes after 9, as texts it comes
// before it. Texts are compared without regard to case.
int CompareValues(const QString& a, const QString& b, TAccessValueKind kind) {
    if (kind == TAccessValueKind::Number) {
        const double x = ToNumber(a);
        const double y = ToNumber(b);
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// The form of a value under which equal values are equal texts.
QString KeyOf(const QString& value, TAccessValueKind kind) {
    // Numbers go through the double so that 1.0 and 1 both give the key 1; texts are case-folded
    // so that AB and ab meet. This is what lets a hash lookup stand in for testing the equality of
    // a join.
    return kind == TAccessValueKind::Number ? QString::number(ToNumber(value), 'g', 17)
                                            : value.toCaseFolded();
}

// One table or saved query the query reads. Name is unique within the query, while Table may occur
// more than once when a table is read under two aliases.
struct TInput {
    QString Table;
    QString Name; // the alias, or the table's name
    TAccessRows Rows;
};

// One column of the result: where its value comes from and what it is called. An aliased name is
// left as given when names clash; only the others get their table's name in front.
struct TOutput {
    TColumnRef Ref;
    QString Name;
    bool Aliased = false;
};

struct TOrderKey {
    TColumnRef Ref;
    bool Descending = false;
};

// A join as the definition stores it. The names and the condition are still plain text; Joined
// looks up the tables and Join parses the condition.
struct TJoinDef {
    int Kind = JoinInner;
    QString Left;
    QString Right;
    QString Condition;
};

// One evaluation of one select query. The constructor sorts the definition and loads the inputs,
// and Result combines them. Rows are handled as tuples with one row index per input, so joining
// and sorting copy indexes and not values.
class TQuery {
public:
    TQuery(const std::vector<TAccessQueryRow>& definition, const TAccessRowsReader& readTable, TWork& work)
        : FWork(work) {
        // Comes before the reading so that a query of a kind not evaluated here is refused without
        // loading a single table.
        Collect(definition);
        for (TInput& input : FInputs) {
            input.Rows = readTable(input.Table);
            // Charges the cells that were loaded: 500 rows of 8 columns cost 8 times 500, or 4000
            // steps. A table without columns still costs one step a row.
            FWork.Take(int64_t(input.Rows.Rows.size()) *
                       int64_t(std::max<size_t>(input.Rows.Columns.size(), 1)));
        }
        // Captures this, so a copied or moved query would keep resolving names in the old object;
        // the query has to stay where it was made.
        FResolve = [this](const QString& qualifier, const QString& name) { return Resolve(qualifier, name); };
    }

    // Runs join, filter, sort and projection in that order. Sorting comes before projection so
    // that a query can be ordered by a column it does not select.
    TAccessRows Result() {
        // Every part is understood before any rows are combined.
        const std::vector<TOutput> outputs = Outputs();
        std::vector<TNodePtr> conditions;
        int64_t conditionNodes = 0;
        for (const QString& condition : std::as_const(FConditions)) {
            TParser parser(condition, FResolve);
            conditions.push_back(parser.Condition());
            conditionNodes += parser.Nodes();
        }
        const std::vector<TOrderKey> keys = OrderKeys();

        std::vector<TTuple> tuples = Joined();
        // Each tuple may visit every node once. "a = 1 And b = 2" has 7 nodes (two columns, two
        // literals, two comparisons, one And), so 1000 tuples cost 7000 steps.
        FWork.Take(int64_t(tuples.size()) * conditionNodes);
        // Several condition rows act as if joined by And. Unknown drops a tuple just as False
        // does, so a null in a compared column does not let its row through.
        std::erase_if(tuples, [&](const TTuple& tuple) {
            return std::any_of(conditions.begin(), conditions.end(), [&](const TNodePtr& condition) {
                return Test(*condition, tuple) != TTruth::True;
            });
        });
        FWork.Take(int64_t(tuples.size()) * int64_t(keys.size()));
        Order(tuples, keys);
        // Checked before the values are copied: 10,000 rows of 200 columns are exactly 2,000,000
        // values and pass, with 201 columns they are refused.
        if (tuples.size() * outputs.size() > MaxResultCells)
            Refuse(Format(u"it gives more than %d values", {int(MaxResultCells)}));
        FWork.Take(int64_t(tuples.size() * outputs.size()));
        TAccessRows result;
        for (const TOutput& output : outputs)
            result.Columns.push_back({output.Name, output.Ref.Kind});
        result.Rows.reserve(tuples.size());
        for (const TTuple& tuple : tuples) {
            std::vector<TAccessValue> row;
            row.reserve(outputs.size());
            for (const TOutput& output : outputs)
                row.push_back(ValueOf(output.Ref, tuple));
            result.Rows.push_back(std::move(row));
        }
        return result;
    }

private:
    // Sorts the definition rows by their part. Everything not understood is refused, because
    // skipping it would give rows that differ from those of Access without a sign of it. Inputs,
    // outputs, joins and order keys keep the sequence of the definition, which later steps depend
    // on.
    void Collect(const std::vector<TAccessQueryRow>& definition) {
        if (definition.empty())
            Refuse(QStringLiteral("its definition is missing"));
        bool kindSeen = false;
        for (const TAccessQueryRow& row : definition) {
            switch (row.Attribute) {
            case AttrKind:
                if (row.Flag != SelectQuery)
                    Refuse(Format(u"it is %s", {QueryKindName(row.Flag)}));
                kindSeen = true;
                break;
            case AttrParameter:
                Refuse(Format(u"it asks for the parameter %s", {row.Name1}));
            case AttrOptions:
                // The known bits are tested one by one first, to give a precise reason. What
                // remains beside the two accepted ones is unknown: 0x05 passes, while 0x45 is
                // refused showing 40.
                if (row.Flag & 0x02)
                    Refuse(QStringLiteral("it selects distinct rows"));
                if (row.Flag & 0x08)
                    Refuse(QStringLiteral("it selects distinct records"));
                if (row.Flag & 0x30)
                    Refuse(QStringLiteral("it selects the top rows only"));
                if (const int unknown = row.Flag & ~(OptionAllColumns | OptionOwnerAccess))
                    Refuse(Format(u"it has the unknown options %x", {unknown}));
                FAllColumns = FAllColumns || (row.Flag & OptionAllColumns);
                break;
            case AttrRemoteDatabase:
                Refuse(QStringLiteral("it reads another database"));
            case AttrInput:
                // A named input has no expression; a filled one means that the input is a query
                // text of its own.
                if (!row.Expression.isEmpty())
                    Refuse(Format(u"it reads from a subquery (%s)", {row.Expression}));
                if (row.Name1.isEmpty())
                    Refuse(QStringLiteral("it reads a table without a name"));
                AddInput(row.Name1, row.Name2);
                break;
            case AttrOutput:
                FOutputDefs.push_back(row);
                break;
            case AttrJoin:
                if (row.Flag != JoinInner && row.Flag != JoinLeft && row.Flag != JoinRight)
                    Refuse(Format(u"it joins by the unknown kind %d", {row.Flag}));
                // The sequence matters: Joined links each join to the tables joined before it.
                FJoins.push_back({row.Flag, row.Name1, row.Name2, row.Expression});
                break;
            case AttrCondition:
                if (!row.Expression.isEmpty())
                    FConditions << row.Expression;
                break;
            case AttrGroupBy:
            case AttrHaving:
                Refuse(QStringLiteral("it groups rows"));
            case AttrOrderBy:
                FOrderDefs.push_back(row);
                break;
            case AttrEnd:
                break;
            default:
                Refuse(Format(u"it holds the unknown part %d", {row.Attribute}));
            }
        }
        // A definition without its kind row is incomplete, so it is not taken for a select query
        // by default.
        if (!kindSeen)
            Refuse(QStringLiteral("its kind is not recorded"));
        if (FInputs.empty())
            Refuse(QStringLiteral("it reads no table"));
        // With the all-columns option set, a query without any output row is complete.
        if (FOutputDefs.empty() && !FAllColumns)
            Refuse(QStringLiteral("it selects no column"));
    }

    void AddInput(const QString& table, const QString& alias) {
        if (FInputs.size() >= MaxInputs)
            Refuse(Format(u"it reads more than %d tables", {int(MaxInputs)}));
        // From here on the input goes by its alias if it has one. Reading one table twice
        // therefore needs an alias, or the second would be refused for having the same name.
        const QString name = alias.isEmpty() ? table : alias;
        if (InputIndex(name) >= 0)
            Refuse(Format(u"it reads two tables named %s", {name}));
        FInputs.push_back({table, name, {}});
    }

    int InputIndex(const QString& name) const {
        for (size_t i = 0; i < FInputs.size(); ++i)
            if (FInputs[i].Name.compare(name, Qt::CaseInsensitive) == 0)
                return int(i);
        return -1;
    }

    // A table by its alias or, where that is unique, by its own name.
    int KnownInput(const QString& name) const {
        // An alias wins over a table's own name. With table a read as x and as y, "x" finds the
        // first input, while "a" fits both and is refused.
        if (const int index = InputIndex(name); index >= 0)
            return index;
        int found = -1;
        for (size_t i = 0; i < FInputs.size(); ++i) {
            if (FInputs[i].Table.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (found >= 0)
                Refuse(Format(u"the table %s is ambiguous", {name}));
            found = int(i);
        }
        if (found < 0)
            Refuse(Format(u"%s is no table of the query", {name}));
        return found;
    }

    // Finds a column by name in the loaded inputs, or in the one the qualifier names. All matches
    // are gathered first, since a name fitting two columns must be refused and not settled by
    // their sequence. Unlike KnownInput this knows an input by its Name only, so with an alias the
    // table's own name is no valid qualifier.
    TColumnRef Resolve(const QString& qualifier, const QString& name) const {
        std::vector<TColumnRef> found;
        for (size_t i = 0; i < FInputs.size(); ++i) {
            if (!qualifier.isEmpty() && FInputs[i].Name.compare(qualifier, Qt::CaseInsensitive) != 0)
                continue;
            const std::vector<TAccessColumn>& columns = FInputs[i].Rows.Columns;
            for (size_t c = 0; c < columns.size(); ++c)
                if (columns[c].Name.compare(name, Qt::CaseInsensitive) == 0)
                    found.push_back({int(i), int(c), columns[c].Kind});
        }
        const QString shown = qualifier.isEmpty() ? name : qualifier + u'.' + name;
        if (found.empty())
            Refuse(Format(u"%s is no column of its tables", {shown}));
        if (found.size() > 1)
            Refuse(Format(u"the column %s is ambiguous", {shown}));
        return found.front();
    }

    // An index of -1, left by an outer join without a match, makes every column of that input
    // null; so does a stored row too short to hold the column.
    TAccessValue ValueOf(const TColumnRef& ref, const TTuple& tuple) const {
        const int row = tuple[size_t(ref.Input)];
        if (row < 0)
            return std::nullopt;
        const std::vector<TAccessValue>& values = FInputs[size_t(ref.Input)].Rows.Rows[size_t(row)];
        return size_t(ref.Column) < values.size() ? values[size_t(ref.Column)] : std::nullopt;
    }

    // Only for Column and Literal nodes; the parser sees to it that comparisons and null tests
    // have no other operands.
    TAccessValue ValueOf(const TNode& node, const TTuple& tuple) const {
        return node.Op == TNode::TOp::Column ? ValueOf(node.Ref, tuple) : node.Value;
    }

    // Works out a condition for one tuple with three truth values. The recursion goes as deep as
    // the tree, which the parser has bounded by its limits on terms and nesting.
    TTruth Test(const TNode& node, const TTuple& tuple) const {
        switch (node.Op) {
        case TNode::TOp::Compare: {
            const TAccessValue a = ValueOf(*node.Left, tuple);
            const TAccessValue b = ValueOf(*node.Right, tuple);
            if (!a || !b)
                return TTruth::Unknown;
            const int c = CompareValues(*a, *b, node.Left->Kind);
            const QString& op = node.Operator;
            // The last branch stands for >=, the one operator left, because the parser stores only
            // those that IsComparison accepts.
            const bool holds = op == u"="    ? c == 0
                               : op == u"<>" ? c != 0
                               : op == u"<"  ? c < 0
                               : op == u">"  ? c > 0
                               : op == u"<=" ? c <= 0
                                             : c >= 0;
            return holds ? TTruth::True : TTruth::False;
        }
        case TNode::TOp::IsNull:
            // One comparison covers both forms. For a null, has_value is false, which equals
            // Negated for Is Null and gives True; for a present value it equals Negated for Is Not
            // Null.
            return ValueOf(*node.Left, tuple).has_value() == node.Negated ? TTruth::True : TTruth::False;
        case TNode::TOp::Not: {
            const TTruth t = Test(*node.Left, tuple);
            // Unknown stays Unknown, so Not (a = 1) does not select the rows in which a is null.
            return t == TTruth::Unknown ? t : t == TTruth::True ? TTruth::False : TTruth::True;
        }
        case TNode::TOp::And: {
            // A False on either side settles the result, even against Unknown. Otherwise both
            // sides must be True: True And Unknown is Unknown.
            const TTruth a = Test(*node.Left, tuple);
            if (a == TTruth::False)
                return a;
            const TTruth b = Test(*node.Right, tuple);
            return b == TTruth::False ? b : a == TTruth::True ? b : TTruth::Unknown;
        }
        case TNode::TOp::Or: {
            // The mirror of And: a True on either side settles the result, and False Or Unknown is
            // Unknown.
            const TTruth a = Test(*node.Left, tuple);
            if (a == TTruth::True)
                return a;
            const TTruth b = Test(*node.Right, tuple);
            return b == TTruth::True ? b : a == TTruth::False ? b : TTruth::Unknown;
        }
        case TNode::TOp::Column:
        case TNode::TOp::Literal:
            break;
        }
        return TTruth::Unknown;
    }

    // Joined tuples are added through here, so that the row limit is checked before the list grows
    // and each tuple costs a step. The only tuple added elsewhere is the empty starting one in
    // Joined.
    void Push(std::vector<TTuple>& tuples, TTuple tuple) const {
        if (tuples.size() >= MaxResultRows)
            Refuse(Format(u"it gives more than %d rows", {int(MaxResultRows)}));
        FWork.Take(1);
        tuples.push_back(std::move(tuple));
    }

    // The rows of the inputs as the joins combine them; inputs no join names
    // are combined with every row (as "FROM a, b" does).
    std::vector<TTuple> Joined() {
        // The starting form of a tuple, with no row chosen for any input; each join or combination
        // fills in one more place.
        const TTuple none(FInputs.size(), -1);
        std::vector<bool> joined(FInputs.size(), false);
        std::vector<TTuple> tuples;
        bool started = false;
        for (const TJoinDef& join : FJoins) {
            const int left = KnownInput(join.Left);
            const int right = KnownInput(join.Right);
            if (left == right)
                Refuse(Format(u"it joins %s with itself", {join.Left}));
            // The first join has nothing to build on, so the rows of its left table become the
            // first tuples, whatever the kind of join.
            if (!started) {
                for (size_t r = 0; r < FInputs[size_t(left)].Rows.Rows.size(); ++r) {
                    TTuple tuple = none;
                    tuple[size_t(left)] = int(r);
                    Push(tuples, std::move(tuple));
                }
                joined[size_t(left)] = started = true;
            }
            // A join must link one table already present with one new table. Equal flags mean that
            // both are present or that neither is, and neither case can be done by adding one
            // table.
            if (joined[size_t(left)] == joined[size_t(right)])
                Refuse(Format(u"its join of %s and %s is not evaluated here", {join.Left, join.Right}));
            // The new table may be on either side. If b is already present and "a left join b"
            // adds a, then newIsRight is false and the left join keeps the added rows of a, not
            // the tuples so far.
            const bool newIsRight = !joined[size_t(right)];
            const int added = newIsRight ? right : left;
            // Seen from the rows joined so far: a left join keeps them, a right one the added table's.
            const bool keepAdded = join.Kind == (newIsRight ? JoinRight : JoinLeft);
            const bool keepJoined = join.Kind == (newIsRight ? JoinLeft : JoinRight);
            tuples = Join(tuples, added, joined, join.Condition, keepJoined, keepAdded);
            joined[size_t(added)] = true;
        }
        // Without joins a single tuple with no rows chosen starts the combination below; starting
        // from an empty list would give no rows at all.
        if (!started)
            tuples.push_back(none);
        // Combines each remaining input with every tuple: 3 tuples and 4 rows give 12. An input
        // without rows therefore empties the result.
        for (size_t i = 0; i < FInputs.size(); ++i) {
            if (joined[i])
                continue;
            std::vector<TTuple> combined;
            for (const TTuple& tuple : tuples)
                for (size_t r = 0; r < FInputs[i].Rows.Rows.size(); ++r) {
                    TTuple next = tuple;
                    next[i] = int(r);
                    Push(combined, std::move(next));
                }
            tuples = std::move(combined);
        }
        return tuples;
    }

    // One equality of a join condition, sorted so that Joined is the column already present and
    // Added the one of the new table, whichever side they were written on.
    struct TKeyPart {
        TColumnRef Joined;
        TColumnRef Added;
    };

    // A join condition is one or more equalities of a column of the rows joined
    // so far with one of the added table, combined by And.
    void KeyParts(const TNode& node, int added, const std::vector<bool>& joined, const QString& text,
                  std::vector<TKeyPart>& parts) const {
        // Flattens nested And nodes into one list, so a match on several columns becomes one
        // combined key.
        if (node.Op == TNode::TOp::And) {
            KeyParts(*node.Left, added, joined, text, parts);
            KeyParts(*node.Right, added, joined, text, parts);
            return;
        }
        // Join finds its matches by looking up equal keys, which is why no other operator, literal
        // or Or can be accepted here.
        if (node.Op != TNode::TOp::Compare || node.Operator != u"=" || node.Left->Op != TNode::TOp::Column ||
            node.Right->Op != TNode::TOp::Column)
            Refuse(Format(u"its join condition %s is not a match of equal columns", {text}));
        TColumnRef a = node.Left->Ref;
        TColumnRef b = node.Right->Ref;
        // Puts the added table's column second, so a.id = b.id and b.id = a.id give the same part.
        if (a.Input == added)
            std::swap(a, b);
        // Also refuses an equality between two columns of the added table: after the swap the
        // first column still belongs to it, and it is not marked as joined yet.
        if (b.Input != added || !joined[size_t(a.Input)])
            Refuse(Format(u"its join condition %s does not match the joined tables", {text}));
        parts.push_back({a, b});
    }

    // The key of the values a tuple has in the given columns; none when one is null.
    std::optional<QString> Key(const TTuple& tuple, const std::vector<TKeyPart>& parts, bool added) const {
        QString key;
        for (const TKeyPart& part : parts) {
            const TColumnRef& ref = added ? part.Added : part.Joined;
            const TAccessValue value = ValueOf(ref, tuple);
            // One null among the key columns means no key and so no match, not even with another
            // null, just as a comparison with null is not True.
            if (!value)
                return std::nullopt;
            // The closing null character keeps the parts apart: without it the pairs ab, c and a,
            // bc would both give the key abc.
            key += KeyOf(*value, ref.Kind) + QChar(0);
        }
        return key;
    }

    // Adds one table to the tuples by a hash lookup on the join columns. The side whose rows must
    // survive without a match is the one walked, and the other side is put into the hash. A join
    // has one kind, so keepJoined and keepAdded are never both set.
    std::vector<TTuple> Join(const std::vector<TTuple>& tuples, int added, const std::vector<bool>& joined,
                             const QString& condition, bool keepJoined, bool keepAdded) const {
        const TNodePtr node = TParser(condition, FResolve).Condition();
        std::vector<TKeyPart> parts;
        KeyParts(*node, added, joined, condition, parts);
        const size_t addedCount = FInputs[size_t(added)].Rows.Rows.size();
        // Takes the tuple by value and changes the copy; the original is needed again when it
        // matches further rows.
        auto withAdded = [&](TTuple tuple, int row) {
            tuple[size_t(added)] = row;
            return tuple;
        };
        std::vector<TTuple> result;
        // The added rows are walked here, so the result follows their order. With joined keys 1, 2
        // and added keys 2, 2, 3 it gives three tuples: two matches for 2, and the row with 3
        // alone.
        if (keepAdded) {
            QHash<QString, std::vector<size_t>> byKey;
            for (size_t t = 0; t < tuples.size(); ++t)
                if (const auto key = Key(tuples[t], parts, false))
                    byKey[*key].push_back(t);
            for (size_t r = 0; r < addedCount; ++r) {
                // A tuple holding nothing but the added row, so that Key can read the row's
                // columns; it is also the very tuple to keep when nothing matches.
                const TTuple probe = withAdded(TTuple(FInputs.size(), -1), int(r));
                const auto key = Key(probe, parts, true);
                const auto match = key ? byKey.constFind(*key) : byKey.constEnd();
                if (match == byKey.constEnd()) {
                    Push(result, probe);
                    continue;
                }
                for (size_t t : *match)
                    Push(result, withAdded(tuples[t], int(r)));
            }
            return result;
        }
        // Inner joins and those keeping the joined tuples hash the added rows and follow the order
        // of the tuples. With joined keys 1, 2 and added keys 2, 2, 3 a join that keeps them gives
        // 1 alone and 2 twice; an inner join gives only the two matches.
        QHash<QString, std::vector<int>> byKey;
        for (size_t r = 0; r < addedCount; ++r)
            if (const auto key = Key(withAdded(TTuple(FInputs.size(), -1), int(r)), parts, true))
                byKey[*key].push_back(int(r));
        for (const TTuple& tuple : tuples) {
            const auto key = Key(tuple, parts, false);
            const auto match = key ? byKey.constFind(*key) : byKey.constEnd();
            if (match == byKey.constEnd()) {
                // The place of the added table stays -1, which ValueOf reads as null in each of
                // its columns.
                if (keepJoined)
                    Push(result, withAdded(tuple, -1));
                continue;
            }
            for (int r : *match)
                Push(result, withAdded(tuple, r));
        }
        return result;
    }

    // Sorted by the ordering keys, nulls first going up; rows equal in every
    // key keep their order.
    std::vector<TOrderKey> OrderKeys() const {
        // The first key is the most significant one. Every expression must be a plain column,
        // which need not be among the outputs.
        std::vector<TOrderKey> keys;
        for (const TAccessQueryRow& row : FOrderDefs) {
            const TNodePtr node = TParser(row.Expression, FResolve).Column();
            if (node->Kind == TAccessValueKind::Other)
                Refuse(Format(u"it orders by %s, whose values are not compared here", {row.Expression}));
            // Only the letter D, in either case, means descending; anything else, an empty text
            // too, sorts ascending.
            keys.push_back({node->Ref, row.Name1.compare(u"D", Qt::CaseInsensitive) == 0});
        }
        return keys;
    }

    void Order(std::vector<TTuple>& tuples, const std::vector<TOrderKey>& keys) const {
        if (keys.empty())
            return;
        // The values are converted once before sorting. The comparison then needs no parsing of
        // texts, and a text that is no number is refused before the sort begins.
        struct TSortValue {
            bool Null = true;
            double Number = 0;
            QString Text;
        };
        std::vector<std::vector<TSortValue>> values(tuples.size());
        for (size_t t = 0; t < tuples.size(); ++t)
            for (const TOrderKey& key : keys) {
                TSortValue value;
                if (const TAccessValue v = ValueOf(key.Ref, tuples[t])) {
                    value.Null = false;
                    if (key.Ref.Kind == TAccessValueKind::Number)
                        value.Number = ToNumber(*v);
                    else
                        value.Text = *v;
                }
                values[t].push_back(std::move(value));
            }
        // Indexes are sorted instead of tuples, because the prepared values are found by a tuple's
        // original position.
        std::vector<size_t> order(tuples.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t x, size_t y) {
            for (size_t k = 0; k < keys.size(); ++k) {
                const TSortValue& a = values[x][k];
                const TSortValue& b = values[y][k];
                int c = 0;
                // A null comes before any value and two nulls are equal. The sign is turned round
                // below for a descending key, which puts the nulls last there.
                if (a.Null || b.Null)
                    c = a.Null == b.Null ? 0 : a.Null ? -1 : 1;
                else if (keys[k].Ref.Kind == TAccessValueKind::Number)
                    c = a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
                else
                    c = a.Text.compare(b.Text, Qt::CaseInsensitive);
                if (c != 0)
                    return keys[k].Descending ? c > 0 : c < 0;
            }
            // Equal in every key: neither comes first, as the sort requires, and the stable sort
            // then leaves the two in their joined order.
            return false;
        });
        std::vector<TTuple> sorted;
        sorted.reserve(tuples.size());
        for (size_t i : order)
            sorted.push_back(std::move(tuples[i]));
        tuples = std::move(sorted);
    }

    // Stars and single columns alike are added through here, so the limit is checked before each
    // one.
    static void AddOutput(std::vector<TOutput>& outputs, TOutput output) {
        if (outputs.size() >= MaxOutputColumns)
            Refuse(Format(u"it selects more than %d columns", {int(MaxOutputColumns)}));
        outputs.push_back(std::move(output));
    }

    // Leaves the columns unaliased, so that names occurring in several tables get their table's
    // name in front afterwards.
    void AddAllColumns(std::vector<TOutput>& outputs, int input) const {
        const std::vector<TAccessColumn>& columns = FInputs[size_t(input)].Rows.Columns;
        for (size_t c = 0; c < columns.size(); ++c)
            AddOutput(outputs, {{input, int(c), columns[c].Kind}, columns[c].Name, false});
    }

    // How many outputs have each name, compared without regard to case.
    static QHash<QString, int> NameCounts(const std::vector<TOutput>& outputs) {
        QHash<QString, int> counts;
        counts.reserve(qsizetype(outputs.size()));
        for (const TOutput& output : outputs)
            ++counts[output.Name.toCaseFolded()];
        return counts;
    }

    // The output columns; a name given twice without an alias is told apart by
    // its table, as Access does ("t.code1").
    std::vector<TOutput> Outputs() const {
        std::vector<TOutput> outputs;
        // The columns of the option come first, in the sequence of the inputs, and the listed
        // outputs follow them.
        if (FAllColumns)
            for (size_t i = 0; i < FInputs.size(); ++i)
                AddAllColumns(outputs, int(i));
        for (const TAccessQueryRow& row : FOutputDefs) {
            const QString expression = row.Expression.trimmed();
            if (expression == u"*") {
                for (size_t i = 0; i < FInputs.size(); ++i)
                    AddAllColumns(outputs, int(i));
            } else if (expression.endsWith(u".*")) {
                // Cuts off the star with its dot and then the brackets: [t].* gives t. The lookup
                // goes through KnownInput, so an alias or a unique table name will do.
                QString table = expression.chopped(2).trimmed();
                if (table.startsWith(u'[') && table.endsWith(u']'))
                    table = table.mid(1, table.size() - 2);
                AddAllColumns(outputs, KnownInput(table));
            } else {
                const TNodePtr node = TParser(expression, FResolve).Column();
                const bool aliased = !row.Name1.isEmpty();
                const QString name =
                    aliased ? row.Name1
                            : FInputs[size_t(node->Ref.Input)].Rows.Columns[size_t(node->Ref.Column)].Name;
                AddOutput(outputs, {node->Ref, name, aliased});
            }
        }
        // Counted before any renaming, so that changing the first of two equal names does not make
        // the second look unique. Columns code of a and b become a.code and b.code; if one has the
        // alias code, only the other is changed.
        const QHash<QString, int> given = NameCounts(outputs);
        for (TOutput& output : outputs)
            if (!output.Aliased && given.value(output.Name.toCaseFolded()) > 1)
                output.Name = FInputs[size_t(output.Ref.Input)].Name + u'.' + output.Name;
        // Counted again because two aliases may be equal, or a new name may meet an alias. Such a
        // result is refused, since its reader takes values by column name and could not reach the
        // second one.
        const QHash<QString, int> named = NameCounts(outputs);
        for (const TOutput& output : outputs)
            if (named.value(output.Name.toCaseFolded()) > 1)
                Refuse(Format(u"it names two columns %s", {output.Name}));
        return outputs;
    }

    // The sequence is fixed once the constructor is done: column references, tuples and the joined
    // flags all use positions in this list.
    std::vector<TInput> FInputs;
    std::vector<TAccessQueryRow> FOutputDefs;
    std::vector<TAccessQueryRow> FOrderDefs;
    std::vector<TJoinDef> FJoins;
    QStringList FConditions;
    bool FAllColumns = false;
    // Held as a member because the parsers take it by reference.
    TResolver FResolve;
    TWork& FWork;
};

// Offers finished rows through the same interface as a stored table, so callers need not know that
// a query was evaluated. It owns the rows; the two names serve the error messages only.
class TRowsTable final : public TAccessTable {
public:
    TRowsTable(TAccessRows rows, const QString& tableName, const QString& fileName)
        : FRows(std::move(rows)), FTableName(tableName), FFileName(fileName) {}

    int RecordCount() const override { return int(FRows.Rows.size()); }

    // The first call only marks the start, as FCurrent is already at row 0. With two rows the
    // calls give true, true and false, and go on giving false because FCurrent stops at the row
    // count.
    bool Next() override {
        if (!FStarted)
            FStarted = true;
        else if (FCurrent < FRows.Rows.size())
            ++FCurrent;
        return FCurrent < FRows.Rows.size();
    }

    QString AsString(const QString& AColumn) const override { return Value(AColumn).value_or(QString()); }

    int32_t AsInteger(const QString& AColumn) const override {
        const TAccessValue value = Value(AColumn);
        // A null and an empty text both count as 0, before the conversion that would fail on an
        // empty text.
        if (!value || value->isEmpty())
            return 0;
        bool ok = false;
        // Takes whole decimal numbers within 32 bits only: 12 passes, while 12.5 raises an error
        // instead of being rounded.
        const int32_t number = value->toInt(&ok, 10);
        if (!ok)
            throw EAccessDatabaseError(Format(u"%s of table %s holds no integer: %s.(%s)",
                                              {AColumn, FTableName, *value, FFileName}));
        return number;
    }

private:
    // The one place that checks the cursor and finds the column. Before the first Next and after
    // the last row it raises, and a row shorter than the column list gives null.
    TAccessValue Value(const QString& name) const {
        if (!FStarted || FCurrent >= FRows.Rows.size())
            throw EAccessDatabaseError(Format(u"table %s has no current row.(%s)", {FTableName, FFileName}));
        for (size_t c = 0; c < FRows.Columns.size(); ++c) {
            if (FRows.Columns[c].Name.compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const std::vector<TAccessValue>& row = FRows.Rows[FCurrent];
            return c < row.size() ? row[c] : std::nullopt;
        }
        throw EAccessDatabaseError(
            Format(u"column %s not found in table %s.(%s)", {name, FTableName, FFileName}));
    }

    TAccessRows FRows;
    QString FTableName;
    QString FFileName;
    bool FStarted = false;
    size_t FCurrent = 0;
};

// The border between refusals and errors: a TRefusal thrown while constructing the query or
// combining its rows is turned into the error naming this query. An EAccessDatabaseError from
// reading an input passes through unchanged, so the message of a nested query names that query and
// not the outer one.
TAccessRows Evaluate(const QString& queryName, const std::vector<TAccessQueryRow>& definition,
                     const TAccessRowsReader& readTable, const QString& fileName, TWork& work) {
    try {
        TQuery query(definition, readTable, work);
        return query.Result();
    } catch (const TRefusal& refusal) {
        throw EAccessDatabaseError(
            Format(u"query %s cannot be read: %s.(%s)", {queryName, refusal.Reason, fileName}));
    }
}

// One read of a query: every table and query below it read once, by name.
class TQueryRead {
public:
    TQueryRead(TAccessQuerySource& source, const QString& fileName, int64_t maxSteps)
        : FSource(source), FFileName(fileName), FWork(maxSteps) {}

    // The reader given to the evaluation calls Rows one level deeper, and Rows returns here for an
    // input that is a query. The nesting number travels along in the capture.
    TAccessRows Query(const QString& name, int nesting) {
        return Evaluate(
            name, FSource.Definition(name), [&](const QString& input) { return Rows(input, nesting + 1); },
            FFileName, FWork);
    }

private:
    TAccessRows Rows(const QString& name, int nesting) {
        // Folded so that two spellings of a name differing only in case share one entry.
        const QString key = name.toCaseFolded();
        if (const auto found = FRead.constFind(key); found != FRead.constEnd())
            return *found;
        TAccessRows rows;
        if (!FSource.IsQuery(name)) {
            rows = FSource.ReadTable(name);
        } else {
            // The query asked for has nesting 0 and its inputs 1, so a chain of 16 queries,
            // numbered 0 to 15, is read and a seventeenth is refused. A query that reads itself
            // ends here too.
            if (nesting >= MaxQueryNesting)
                throw EAccessDatabaseError(
                    Format(u"query %s cannot be read: queries read from each other too deeply.(%s)",
                           {name, FFileName}));
            rows = Query(name, nesting);
        }
        // Stored only when complete. A query still being read is not found in the cache, so a loop
        // is ended by the nesting limit and not by this lookup.
        FRead.insert(key, rows);
        return rows;
    }

    TAccessQuerySource& FSource;
    QString FFileName;
    // Covers the whole read. An input taken from the cache is still charged by the query that
    // loads it, since TQuery counts the cells of each input.
    TWork FWork;
    QHash<QString, TAccessRows> FRead;
};

} // namespace

TAccessQuerySource::~TAccessQuerySource() = default;

// Evaluates a definition the caller already has, reading inputs through the caller's function. The
// budget made here covers this one evaluation; work done inside that function is not charged to
// it.
TAccessRows EvaluateAccessQuery(const QString& AQueryName, const std::vector<TAccessQueryRow>& ADefinition,
                                const TAccessRowsReader& AReadTable, const QString& AFileName) {
    TWork work(MaxAccessQuerySteps);
    return Evaluate(AQueryName, ADefinition, AReadTable, AFileName, work);
}

// The cache and the budget live for this call only, so a later call reads the tables afresh.
TAccessRows ReadAccessQuery(const QString& AQueryName, TAccessQuerySource& ASource, const QString& AFileName,
                            int64_t AMaxSteps) {
    return TQueryRead(ASource, AFileName, AMaxSteps).Query(AQueryName, 0);
}

// Takes the rows by value and moves them on, so a caller passing a temporary has no copy made of
// them.
std::unique_ptr<TAccessTable> AccessRowsTable(TAccessRows ARows, const QString& ATableName,
                                              const QString& AFileName) {
    return std::make_unique<TRowsTable>(std::move(ARows), ATableName, AFileName);
}
