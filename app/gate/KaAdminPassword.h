#pragma once

#include "KalmoraApplicationGlobal.h"

#include <QByteArray>
#include <QString>

// Checks the administrator's password against a stored Argon2id reference:
// the setting "Admin"/"PasswordHash" when present, else the "pwd" root
// element of "/admin/debug.xml" fetched over verified https from the host in
// "Admin"/"PasswordHost". Anything but an Argon2id string (an MD5 digest,
// upper case, other variants) never accepts, and a reference asking for more
// than 256 MiB or 10 passes is refused without hashing. Neither the password
// nor the reference is logged; password copies are wiped after use.
class KALMORAAPPLICATION_EXPORT KaAdminPassword
{
public:
    enum class E_KA_ADMIN_REFERENCE
    {
        Setting,  // a stored hash
        Document, // a host to fetch the document from
        None      // neither: the first run sets a password
    };

    static constexpr quint64 kMaxMemoryKiB = 256 * 1024;
    static constexpr quint64 kMaxPasses = 10;

    static QString hashSettingKey() { return QStringLiteral("PasswordHash"); }
    static QString hostSettingKey() { return QStringLiteral("PasswordHost"); }
    static QString group() { return QStringLiteral("Admin"); }

    static E_KA_ADMIN_REFERENCE referenceKind();
    // True when password matches the configured reference. Wipes password.
    static bool check(QByteArray& password);
    // True when password matches reference, an Argon2id string within the
    // cost limits. Does not touch password.
    static bool verify(const QByteArray& password, const QByteArray& reference);
    // An Argon2id string within the cost limits.
    static bool isAcceptableReference(const QByteArray& reference);
    // The reference text of a document: the text of its root element when that
    // is "pwd" without namespace; empty otherwise.
    static QByteArray referenceFromDocument(const QByteArray& document);
    // Stores the Argon2id hash of password as the setting. Wipes password.
    static bool storeNewPassword(QByteArray& password);

    static void wipe(QByteArray& bytes);
    static void wipe(QString& text);
};
