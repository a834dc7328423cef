// The album-builder stand-in (see standins/OstrabelAppStandin.h).
//
//   ostra_album_builder -makeAlbumRoot BOOKSHELF -makeAlbumName NAME
//   ostra_album_builder -addPhotoAlbumRoot ALBUM -addPhotoCsv LIST

#include "standins/OstrabelAppStandin.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return standins::RunAlbumBuilderStandin(QCoreApplication::arguments().mid(1));
}
