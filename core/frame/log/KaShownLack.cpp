/*
 * Counts the entries once shown that a lookup in the new file no longer confirms, and puts the
 * counts into words. Both comparisons end in the overload taking a Finder; the hash version only
 * wraps its lookup in one.
 */
#include "KaShownLack.h"

KaShownLack KaShownLack::between(const Entries& shown, const Finder& findNow)
{
    KaShownLack lack;
    for (auto it = shown.cbegin(); it != shown.cend(); ++it) {
        Entry now;
        const Entry& then = it.value();
        // An empty birth on either side passes, leaving id and kind to decide.
        const bool held = findNow(it.key(), now) && now.folder == then.folder
                          && (then.birth.isEmpty() || now.birth.isEmpty() || now.birth == then.birth);
        if (held)
            continue;
        // Counted by the kind shown before: a folder whose id now names a feature is a folder
        // lacking.
        if (then.folder)
            ++lack.folders;
        else
            ++lack.features;
    }
    return lack;
}

KaShownLack KaShownLack::between(const Entries& shown, const Entries& now)
{
    return between(shown, [&now](qint64 id, Entry& entry) {
        const auto found = now.constFind(id);
        if (found == now.cend())
            return false;
        entry = found.value();
        return true;
    });
}

KaShownLack KaShownLack::ofList(int missing)
{
    KaShownLack lack;
    lack.listed = missing;
    return lack;
}

QString KaShownLack::words() const
{
    // The list's count goes first and hides the other two.
    if (listed > 0)
        return tr("%1 of the layers and folders shown").arg(listed);
    if (features > 0 && folders > 0)
        return tr("%1 of the features and %2 of the folders shown").arg(features).arg(folders);
    if (folders > 0)
        return tr("%1 of the folders shown").arg(folders);
    if (features > 0)
        return tr("%1 of the features shown").arg(features);
    return QString();
}
