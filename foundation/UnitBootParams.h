#pragma once
// The start parameters of the still-image AutoPlay event ("/StiDevice:",
// "/StiEvent:") and the tablet they name. The parameters of the last AutoPlay
// start are kept in the registry, so a later start without them still knows
// the tablet.

#include <QRecursiveMutex>
#include <QString>

class TBootParams {
public:
    TBootParams() = default;
    TBootParams(const TBootParams&) = delete;
    TBootParams& operator=(const TBootParams&) = delete;

    // Takes both switches from the command line and stores them, or loads the
    // stored ones; then looks up the device's name and id.
    void Initialize();
    // Parses the command line again; whether both switches are there (they
    // are taken into the object when they are).
    bool HasAutoPlayParams();
    // The name of the portable device with this id (without regard to case);
    // empty when none has it.
    static QString GetDeviceFriendlyName(const QString& ADevicePnpId);

    QString StiDevice() const;
    QString StiEvent() const;
    QString DeviceFriendlyName() const;
    QString DevicePnpId() const;

private:
    void ResolveDevice();

    mutable QRecursiveMutex FLock;
    QString FStiDevice;
    QString FStiEvent;
    QString FDeviceFrendlyName;
    QString FDevicePnPID;
};
