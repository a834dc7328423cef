#pragma once
// A tablet for tests: a TFolderDevice in a temporary folder, listed by the
// device list for as long as the object lives.

#include "platform/FolderDevice.h"
#include "platform/PortableDeviceManager.h"

#include "TestSupport.h"

#include <memory>
#include <vector>

namespace testsupport {

class TestTablet {
public:
    explicit TestTablet(const QString& model = "KYT34", const QString& serial = "TEST0001",
                        const std::vector<TFolderStorageDescription>& storages = {
                            {"Internal", PortableStorageType::FixedRam, 0}});

    const std::shared_ptr<TFolderDevice>& Device() const { return FDevice; }
    QString PnpId() const { return FDevice->PnpId(); }
    // The path on the PC of a file or folder on the tablet, e.g. "Internal/DCIM/a.jpg".
    QString Path(const QString& relative) const;
    // Writes a file on the tablet, making missing folders.
    void Put(const QString& relative, const QByteArray& bytes) const;
    void MakeFolder(const QString& relative) const;

private:
    TempDir FDir;
    std::shared_ptr<TFolderDevice> FDevice;
    std::unique_ptr<TRegisteredPortableDevice> FRegistration;
};

} // namespace testsupport
