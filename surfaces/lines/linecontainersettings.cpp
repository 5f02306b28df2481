/*
 * Builds, compares, saves, loads and range-checks the values behind a line container's look and
 * its animation slots. The constructor gives each slot list its three entries, and loading then
 * overwrites them in place, so the lists must still have that length when a map is read. Saving
 * and loading build their keys through the same helper, which keeps the names in step. Loading
 * takes numbers of any size; a caller that wants limits has to ask isWithinEditingRanges
 * afterwards.
 */
#include "surfaces/lines/linecontainersettings.h"

#include "core/geometry.h"
#include "core/settingskeys.h"

#include <QtCore/QSettings>

namespace {

const int kSlotCount = 3;
// The last index of the line-animation menu (LineAnimation::create).
const int kLastAnimationType = 12;
// The repeat control's upper end.
const int kMostRepeats = 20;

// Joins name and slot without a separator: "speed" and 2 give "speed2". Changing this would orphan
// maps already saved.
QString slotKey(const char *name, int slot)
{
    return QString::fromLatin1(name) + QString::number(slot);
}

} // namespace

LineContainerSettings::LineContainerSettings()
{
    QSettings userSettings;
    textured = readSetting(userSettings, SettingsKeys::LineTextured);
    blur = float(readSetting(userSettings, SettingsKeys::LineBlur));
    for (int slot = 0; slot < kSlotCount; ++slot) {
        animType.append(0);
        speed.append(0.4f);
        reverse.append(false);
        offset.append(0.0f);
        chained.append(true);
        subdivisions.append(1);
    }
}

namespace {

// Entry by entry: QVector's own == takes shared data as equal without
// looking, and a NaN must never compare equal, not even to itself.
template <typename T>
bool sameEntries(const QVector<T> &a, const QVector<T> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (!(a.at(i) == b.at(i)))
            return false;
    }
    return true;
}

} // namespace

bool LineContainerSettings::operator==(const LineContainerSettings &other) const
{
    // Blur is compared directly, so a NaN there also makes the settings unequal to themselves, as
    // it does in a slot.
    return textured == other.textured && blur == other.blur && sameEntries(animType, other.animType)
        && sameEntries(speed, other.speed) && sameEntries(reverse, other.reverse)
        && sameEntries(offset, other.offset) && sameEntries(chained, other.chained)
        && sameEntries(subdivisions, other.subdivisions);
}

QVariantMap LineContainerSettings::toVariantMap() const
{
    QVariantMap map;
    map.insert(QStringLiteral("textured"), textured);
    map.insert(QStringLiteral("blur"), blur);
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // value() gives 0 or false when a list is shorter than three, where at() would read past
        // its end.
        map.insert(slotKey("animType", slot), animType.value(slot));
        map.insert(slotKey("speed", slot), speed.value(slot));
        map.insert(slotKey("reverse", slot), reverse.value(slot));
        map.insert(slotKey("offset", slot), offset.value(slot));
        map.insert(slotKey("chained", slot), chained.value(slot));
        map.insert(slotKey("subdivisions", slot), subdivisions.value(slot));
    }
    return map;
}

bool LineContainerSettings::fromVariantMap(const QVariantMap &map)
{
    textured = map.value(QStringLiteral("textured")).toBool();
    blur = map.value(QStringLiteral("blur")).toFloat();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        animType[slot] = map.value(slotKey("animType", slot)).toInt();
        speed[slot] = map.value(slotKey("speed", slot)).toFloat();
        reverse[slot] = map.value(slotKey("reverse", slot)).toBool();
        // A map written with a negative speed means a reversed slot.
        if (speed[slot] < 0) {
            // Has to come after the stored reverse flag is read, because it overrides it: speed
            // -0.5 with reverse false loads as 0.5, reversed.
            speed[slot] = -speed[slot];
            reverse[slot] = true;
        }
        offset[slot] = map.value(slotKey("offset", slot)).toFloat();
        chained[slot] = map.value(slotKey("chained", slot)).toBool();
        // The count passes through float, which holds whole numbers exactly up to 2^24, far above
        // the repeat control's 20.
        subdivisions[slot] = truncatedToInt(double(map.value(slotKey("subdivisions", slot)).toFloat()));
    }
    return true;
}

bool LineContainerSettings::isWithinEditingRanges() const
{
    // Written as "inside" tests so that a NaN is out of range too.
    const auto unit = [](float value) { return value >= 0.0f && value <= 1.0f; };
    if (!unit(blur))
        return false;
    // Sizes come first because the loop's at() calls need three entries. The reverse and chained
    // lists are not checked: either bool is in range.
    if (animType.size() != kSlotCount || speed.size() != kSlotCount || offset.size() != kSlotCount
        || subdivisions.size() != kSlotCount)
        return false;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (animType.at(slot) < 0 || animType.at(slot) > kLastAnimationType)
            return false;
        if (!unit(speed.at(slot)) || !unit(offset.at(slot)))
            return false;
        if (subdivisions.at(slot) < 0 || subdivisions.at(slot) > kMostRepeats)
            return false;
    }
    return true;
}
