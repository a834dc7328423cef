// A second process for the registry tests: writes values into one key of the
// current user's hive in the folder named by TARVISOL_REGISTRY_DIR.
//
//   registry_writer KEY PREFIX COUNT PAYLOAD
//
// Prints "ready", waits for a line on its input, then writes COUNT values
// (endless when COUNT is 0) named PREFIX0, PREFIX1, ..., each a binary of
// PAYLOAD bytes that starts with the value's number, and prints each number
// once its write has returned.

#include "platform/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: registry_writer KEY PREFIX COUNT PAYLOAD\n";
        return 2;
    }
    const QString key = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[2]);
    const long count = std::atol(argv[3]);
    const long payload = std::atol(argv[4]);

    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    try {
        TRegistry reg;
        if (!reg.OpenKey(key, true))
            return 1;
        for (long i = 0; count == 0 || i < count; ++i) {
            QByteArray data = QByteArray::number(qlonglong(i));
            data.append(QByteArray(qMax<long>(0, payload - data.size()), 'x'));
            reg.WriteBinaryData(prefix + QString::number(i), data);
            std::cout << i << std::endl;
        }
    } catch (const Exception& e) {
        std::cerr << e.what() << '\n';
        return 1;
    }
    return 0;
}
