// The boot command as other programs hand it over: any bytes received as
// WM_COPYDATA become the text whose comma items may set the pending command,
// and the same text, one argument a line, is the command line whose AutoPlay
// switches name a device to look up in the registry stand-in.
// fuzz-links: foundation

#include "foundation/UnitBootParams.h"
#include "foundation/UnitBootUtils.h"
#include "foundation/UnitCopyDataUtils.h"

#include "platform/CommandLine.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static QTemporaryDir registry;
    qputenv("TARVISOL_REGISTRY_DIR", QFile::encodeName(registry.path()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = CopyDataText(bytes);
    if (text.size() * 2 > bytes.size() || text.contains(QChar(0)))
        std::abort();

    TBootUtils::ClearCommand();
    TBootUtils::SetCmdLineData(text);
    QString mode, path;
    if (TBootUtils::ExtractCommand(mode, path) && (mode.isEmpty() || path.isEmpty()))
        std::abort();
    if (TBootUtils::CommandPending())
        std::abort();

    const QStringList arguments = text.split(u'\n');
    SetCommandLineParamsForTesting(QStringList{QStringLiteral("/opt/tarvisol/TarvisolConnect")} + arguments);
    TBootUtils::ParseBootParams(arguments);
    (void)TBootUtils::GetCommandModeText();
    TBootUtils::ClearCommand();
    {
        TBootParams params;
        params.Initialize();
        if (params.HasAutoPlayParams() && (params.StiDevice().isEmpty() || params.StiEvent().isEmpty()))
            std::abort();
        (void)TBootParams::GetDeviceFriendlyName(params.DevicePnpId());
    }
    SetCommandLineParamsForTesting({});
    return 0;
}
