// A second running instance for the log tests: opens its log as a program does.
//
//   log_holder FOLDER NAME
//
// Opens the log NAME in FOLDER, prints "ready", waits for a line on its input,
// then writes the entry "still running" and the END banner and ends.

#include "Log/UnitCorvelLogFile.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: log_holder FOLDER NAME\n";
        return 2;
    }
    try {
        StartLogFile(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    std::cout << (IsLogFileOpen() ? "ready" : "not open") << std::endl;
    std::string go;
    std::getline(std::cin, go);
    AddLogLine("still running");
    EndLogFile();
    return 0;
}
