#pragma once

#include "KaCoreModuleGlobal.h"
#include "KaLabeling.h"

#include <QJsonObject>
#include <memory>

class KaLabelLineSettings;

// Stored form of the line placement of a label style.
class KACOREMODULE_EXPORT KaLabelLineSettingsContent
{
public:
    KaLabelLineSettingsContent();
    KaLabelLineSettingsContent(const KaLabelLineSettingsContent& other);
    KaLabelLineSettingsContent& operator=(const KaLabelLineSettingsContent& other);
    ~KaLabelLineSettingsContent();

    KaLabelLineSettingsContent* clone() const;

    KaLabeling::LinePlacementFlags placementFlags() const;
    void setPlacementFlags(KaLabeling::LinePlacementFlags flags);

    bool fromJson(const QString& text);
    // False for an empty object; otherwise reads "line-placement" when present.
    bool fromJson(QJsonObject object);
    QJsonObject toJson() const;

    bool fromKaLabelLineSettings(const KaLabelLineSettings& settings);
    bool toKaLabelLineSettings(KaLabelLineSettings& settings) const;

    bool operator==(const KaLabelLineSettingsContent& other) const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
