/*
 * Holds the line placement flags of a label and converts them to and from JSON and
 * KaLabelLineSettings. JSON text is parsed and checked in one overload, then handed to the object
 * overload, which does the decoding. Every path reads or writes the same flags value, which has a
 * usable default from construction on.
 */
#include "KaLabelLineSettingsContent.h"

#include "KaCoreModule.h"
#include "KaLabelLineSettings.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

struct KaLabelLineSettingsContent::Private
{
    // Stays in force when JSON has no "line-placement" key, since a missing key is not an error.
    KaLabeling::LinePlacementFlags flags = KaLabeling::AboveLine | KaLabeling::MapOrientation;
};

KaLabelLineSettingsContent::KaLabelLineSettingsContent()
    : d(new Private)
{
}

KaLabelLineSettingsContent::KaLabelLineSettingsContent(const KaLabelLineSettingsContent& other)
    : d(new Private(*other.d))
{
}

KaLabelLineSettingsContent& KaLabelLineSettingsContent::operator=(const KaLabelLineSettingsContent& other)
{
    *d = *other.d;
    return *this;
}

KaLabelLineSettingsContent::~KaLabelLineSettingsContent() = default;

// Returns a separate heap object that the caller must delete.
KaLabelLineSettingsContent* KaLabelLineSettingsContent::clone() const
{
    return new KaLabelLineSettingsContent(*this);
}

KaLabeling::LinePlacementFlags KaLabelLineSettingsContent::placementFlags() const
{
    return d->flags;
}
void KaLabelLineSettingsContent::setPlacementFlags(KaLabeling::LinePlacementFlags flags)
{
    d->flags = flags;
}

bool KaLabelLineSettingsContent::fromJson(const QString& text)
{
    if (text.isEmpty()) {
        qDebug() << "fromJson failed: input JSON string is empty.";
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Catches malformed text only. Input such as [1] is valid JSON and gets past this test, to be
    // refused by the object test below.
    if (error.error != QJsonParseError::NoError || document.isNull()) {
        qDebug().noquote() << "fromJson failed: JSON parse error -" << error.errorString();
        return false;
    }
    if (!document.isObject()) {
        qDebug() << "fromJson failed: JSON document is not an object.";
        return false;
    }
    // The overload can still return false: the text {} parses as an object but has no members.
    return fromJson(document.object());
}

bool KaLabelLineSettingsContent::fromJson(QJsonObject object)
{
    if (object.isEmpty())
        return false;
    // An object with other keys only, such as {"x": 1}, still returns true and leaves the flags as
    // they were.
    if (object.contains(QLatin1String("line-placement")))
        d->flags = KaCoreModule::decodeKaLabelingLinePlacementFlags(
            object.value(QLatin1String("line-placement")).toString(), QLatin1Char('|'));
    return true;
}

QJsonObject KaLabelLineSettingsContent::toJson() const
{
    QJsonObject json;
    // The flags are joined with the same '|' that fromJson splits on; the two must change
    // together.
    json.insert(QLatin1String("line-placement"),
                KaCoreModule::encodeKaLabelingLiePlacementFlags(d->flags, QLatin1Char('|')));
    return json;
}

bool KaLabelLineSettingsContent::fromKaLabelLineSettings(const KaLabelLineSettings& settings)
{
    d->flags = settings.placementFlags();
    return true;
}

bool KaLabelLineSettingsContent::toKaLabelLineSettings(KaLabelLineSettings& settings) const
{
    settings.setPlacementFlags(d->flags);
    return true;
}

bool KaLabelLineSettingsContent::operator==(const KaLabelLineSettingsContent& other) const
{
    return d->flags == other.d->flags;
}
