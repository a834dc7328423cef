/*
 * Builds a folder-backed device from a saved description and registers it; the helpers then work
 * directly on the files below the device's folder.
 */
#include "TestTablet.h"

#include <QDir>

namespace testsupport {

TestTablet::TestTablet(const QString& model, const QString& serial,
                       const std::vector<TFolderStorageDescription>& storages) {
    TFolderDeviceDescription description;
    description.FriendlyName = model;
    description.Model = model;
    description.SerialNumber = serial;
    description.Storages = storages;
    description.Save(FDir.File("tablet"));
    FDevice = TFolderDevice::Create(FDir.File("tablet"), "folder#" + serial);
    // Declared last in the class, the registration is destroyed first, so it ends before the
    // device reference is dropped and the temporary folder removed.
    FRegistration = std::make_unique<TRegisteredPortableDevice>(FDevice);
}

QString TestTablet::Path(const QString& relative) const {
    return FDevice->Folder() + u'/' + relative;
}

void TestTablet::Put(const QString& relative, const QByteArray& bytes) const {
    WriteFileBytes(Path(relative), bytes);
}

void TestTablet::MakeFolder(const QString& relative) const {
    QDir().mkpath(Path(relative));
}

} // namespace testsupport
