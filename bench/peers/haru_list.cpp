// The peer of the blackboard list benchmark (bench/pdf_list runs it beside our
// list and prints "ratio: <ours / libharu alone>"): libharu alone placing pictures
// that are already drawn. It reads a plan of lines
//   font <TrueType file>
//   footer <file of CP932 bytes>
//   file <PDF to write>
//   board <slot> <number> <number x> <number y> <frame 0/1> then, twice,
//         <raw RGB file> <width> <height> <x> <y> <w> <h>
// and writes each file as the list does: A4 pages of three boards, the same
// font, encoding and compression, the number and footer as text.

#include <hpdf.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

void OnError(HPDF_STATUS error, HPDF_STATUS detail, void*) {
    std::fprintf(stderr, "libharu error %04X-%u\n", unsigned(error), unsigned(detail));
    std::exit(2);
}

std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TDocument {
    HPDF_Doc Doc = nullptr;
    HPDF_Font Font = nullptr;
    HPDF_Page Page = nullptr;
    std::string Path;

    void Text(float x, float y, const std::string& text) {
        float size = 12;
        const float room = HPDF_Page_GetWidth(Page) - 2 * x;
        while (size > 4 && HPDF_Font_MeasureText(Font, reinterpret_cast<const HPDF_BYTE*>(text.data()),
                                                 HPDF_UINT(text.size()), room, size, 0, 0, HPDF_FALSE,
                                                 nullptr) < text.size())
            size -= 0.5f;
        HPDF_Page_SetFontAndSize(Page, Font, size);
        HPDF_Page_SetRGBFill(Page, 0, 0, 0);
        HPDF_Page_BeginText(Page);
        HPDF_Page_TextOut(Page, x, y, text.c_str());
        HPDF_Page_EndText(Page);
    }
    void Picture(std::istringstream& line, bool frame) {
        std::string file;
        unsigned width = 0, height = 0;
        float x = 0, y = 0, w = 0, h = 0;
        line >> file >> width >> height >> x >> y >> w >> h;
        HPDF_Image image = HPDF_LoadRawImageFromFile(Doc, file.c_str(), width, height, HPDF_CS_DEVICE_RGB);
        if (frame) {
            HPDF_Page_SetRGBStroke(Page, 0.5f, 0.5f, 0.5f);
            HPDF_Page_SetRGBFill(Page, 0.5f, 0.5f, 0.5f);
            HPDF_Page_Rectangle(Page, x - 1, y - 1, w + 2, h + 2);
            HPDF_Page_FillStroke(Page);
        }
        HPDF_Page_DrawImage(Page, image, x, y, w, h);
    }
    void Finish() {
        if (Doc && HPDF_SaveToFile(Doc, Path.c_str()) != HPDF_OK)
            std::exit(3);
        if (Doc)
            HPDF_Free(Doc);
        Doc = nullptr;
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <plan>\n", argv[0]);
        return 1;
    }
    std::ifstream plan(argv[1]);
    std::string fontFile, footer, text;
    TDocument pdf;
    while (std::getline(plan, text)) {
        std::istringstream line(text);
        std::string kind;
        line >> kind;
        if (kind == "font") {
            line >> fontFile;
        } else if (kind == "footer") {
            std::string file;
            line >> file;
            footer = Bytes(file);
        } else if (kind == "file") {
            pdf.Finish();
            pdf.Doc = HPDF_New(&OnError, nullptr);
            line >> pdf.Path;
            HPDF_SetPageMode(pdf.Doc, HPDF_PAGE_MODE_USE_THUMBS);
            HPDF_SetCompressionMode(pdf.Doc, HPDF_COMP_ALL);
            HPDF_UseJPEncodings(pdf.Doc);
            pdf.Font = HPDF_GetFont(pdf.Doc, HPDF_LoadTTFontFromFile(pdf.Doc, fontFile.c_str(), HPDF_TRUE),
                                    "90ms-RKSJ-H");
        } else if (kind == "board") {
            int slot = 0, frame = 0;
            std::string number;
            float numberX = 0, numberY = 0;
            line >> slot >> number >> numberX >> numberY >> frame;
            if (slot == 0) {
                pdf.Page = HPDF_AddPage(pdf.Doc);
                HPDF_Page_SetSize(pdf.Page, HPDF_PAGE_SIZE_A4, HPDF_PAGE_PORTRAIT);
                pdf.Text(36, 6, footer);
            }
            pdf.Text(numberX, numberY, number);
            pdf.Picture(line, frame != 0);
            pdf.Picture(line, false);
        }
    }
    pdf.Finish();
    return 0;
}
