#include "platform/SmbBrowser.h"

#include <QUrl>

#include <cerrno>
#include <cstring>
#include <libsmbclient.h>

namespace {

// Guest: no user name, no password; the workgroup stays as configured.
void GuestAuthentication(SMBCCTX*, const char*, const char*, char*, int, char* user, int userLength, char* password,
                         int passwordLength) {
    if (userLength > 0)
        user[0] = '\0';
    if (passwordLength > 0)
        password[0] = '\0';
}

TServerList Failure(int code) {
    TServerList result;
    result.ErrorCode = code;
    result.ErrorText = QString::fromLocal8Bit(std::strerror(code));
    return result;
}

class TBrowseContext {
public:
    TBrowseContext() : FContext(smbc_new_context()) {}
    ~TBrowseContext() {
        if (FContext)
            smbc_free_context(FContext, 1);
    }
    TBrowseContext(const TBrowseContext&) = delete;
    TBrowseContext& operator=(const TBrowseContext&) = delete;
    SMBCCTX* Get() const { return FContext; }

private:
    SMBCCTX* FContext;
};

} // namespace

TServerList BrowseWorkgroupServers(const QString& workgroup, int timeoutMs) {
    TBrowseContext context;
    SMBCCTX* ctx = context.Get();
    if (!ctx)
        return Failure(errno ? errno : ENOMEM);
    smbc_setDebug(ctx, 0);
    smbc_setTimeout(ctx, timeoutMs);
    smbc_setOptionUseKerberos(ctx, 0);
    smbc_setFunctionAuthDataWithContext(ctx, &GuestAuthentication);
    if (!smbc_init_context(ctx))
        return Failure(errno ? errno : EINVAL);
    // The protocols stay as configured: libsmbclient keeps them process-wide,
    // for the station's share too. A browser that answers only the first
    // protocol then gives an error line, and the other sources still run.

    QString group = workgroup;
    if (group.isEmpty())
        if (const char* own = smbc_getWorkgroup(ctx))
            group = QString::fromUtf8(own);
    const QByteArray url = "smb://" + QUrl::toPercentEncoding(group) + '/';
    errno = 0;
    SMBCFILE* dir = smbc_getFunctionOpendir(ctx)(ctx, url.constData());
    if (!dir)
        return Failure(errno ? errno : EIO);
    TServerList result;
    while (const smbc_dirent* entry = smbc_getFunctionReaddir(ctx)(ctx, dir)) {
        if (entry->smbc_type == SMBC_SERVER)
            result.Names << QString::fromUtf8(entry->name);
    }
    smbc_getFunctionClosedir(ctx)(ctx, dir);
    return result;
}
