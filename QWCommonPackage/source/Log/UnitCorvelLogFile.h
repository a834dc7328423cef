#pragma once
// The process-wide log: one UTF-16LE file per run, opened by the program body,
// written by any thread. While no log is open, entries are dropped.

#include <QString>
#include <cstdint>
#include <exception>

// One ".log" file found while pruning: its name and its last-write time in the
// packed DOS date-and-time form (two-second steps) that a directory search gives.
struct TLogFileInfo {
    QString FFileName;
    int32_t FTime = 0;
};

// Opens the log in Folder (nothing happens when Folder does not exist) after
// pruning it to the 14 newest ".log" files. An empty FileName names the file by
// the local time ("yyyymmdd-hhnnss.zzz.log"). The folder and the file are made
// private to the user. A file that cannot be opened raises to the caller.
void StartLogFile(const QString& Folder, const QString& FileName = QString());
// Writes the END banner and closes the log.
void EndLogFile();
// Appends the time, a tab and Text; nothing for an empty Text.
void AddLogLine(const QString& Text);
// Appends "Category<TAB>Text" through AddLogLine (written even when both are empty).
void AddLog(const QString& Category, const QString& Text);
// Appends "Category<TAB>Text", but nothing for an empty Text.
void AddLogPair(const QString& Category, const QString& Text);
// Appends "<Step> is Failed. ( <class> Raised ( <message> ) )".
void AddErrorLog(const QString& Step, const std::exception& E);
// Deletes the oldest ".log" files of Folder until 14 remain; a file that another
// holder has open (the log of a running instance) is passed over.
void DeleteOldLogFiles(const QString& Folder);

// Whether a log is open now.
bool IsLogFileOpen();
// For the program body once it tried to open the log: while none is open,
// says in one line on standard error that the run goes on without one, and
// why ("<Program>: no log is written: <Reason>").
void ReportNoLogFile(const QString& Program, const QString& Reason);
