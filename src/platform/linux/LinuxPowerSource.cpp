/*
 * Reads battery, charger, power profile and temperature conditions from sysfs files under a root
 * given at construction and from the power-profiles service on the system bus. Sysfs class folders
 * are listed in name order, and each file is read as its first line with trailing blanks cut, so a
 * missing or unreadable file yields nullopt and the entry is skipped instead of failing. The
 * profile is asked of the UPower service first and of the net.hadess name second, each call
 * limited by a one-second timeout. Running hot means either a high-temperature reason from the
 * service or a thermal zone at or past a hot or passive trip point.
 */
#include "platform/linux/LinuxPowerSource.h"

#include "net_hadess_powerprofiles_interface.h"
#include "org_freedesktop_upower_powerprofiles_interface.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>
#include <vector>

namespace larkfold::platform {
namespace {

// A hung service must not hold up a backup job.
constexpr int kDBusTimeoutMs = 1000;

namespace fs = std::filesystem;

std::optional<std::string> readLine(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    // An empty file also fails here, since getline extracts nothing from it.
    if (!in || !std::getline(in, line))
        return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ' || line.back() == '\r'))
        line.pop_back();
    return line;
}

std::optional<std::int64_t> readInteger(const fs::path& file)
{
    const auto text = readLine(file);
    if (!text)
        return std::nullopt;
    std::int64_t value = 0;
    const auto end = text->data() + text->size();
    // from_chars must consume the whole text, so "12 W" or "+5" fail; an empty text would leave
    // ptr at end, hence the separate empty check.
    if (std::from_chars(text->data(), end, value).ptr != end || text->empty())
        return std::nullopt;
    return value;
}

// The entries of a sysfs class folder, in name order so the answer does not depend on readdir.
std::vector<fs::path> classEntries(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code error;
    // An error ends the loop quietly; a missing folder gives an empty list, so nothing is found.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    return entries;
}

bool isCharger(const std::string& type)
{
    // The rfind at position 0 is a prefix test: "USB", "USB_PD" and "USB_C" all count.
    return type == "Mains" || type.rfind("USB", 0) == 0;
}

template <typename Proxy>
std::optional<std::pair<QString, QString>> readProfilesFrom(const QDBusConnection& bus, const QString& service,
                                                            const QString& path)
{
    Proxy proxy(service, path, bus);
    proxy.setTimeout(kDBusTimeoutMs);
    const QString active = proxy.activeProfile();
    // Only the error of the activeProfile read decides whether this service answered.
    if (proxy.lastError().isValid())
        return std::nullopt;
    return std::pair(active, proxy.performanceDegraded());
}

} // namespace

LinuxPowerSource::LinuxPowerSource(fs::path sysRoot, QDBusConnection bus)
    : m_sysRoot(std::move(sysRoot)), m_bus(std::move(bus))
{
}

std::optional<BatteryReading> LinuxPowerSource::internalBattery() const
{
    for (const fs::path& supply : classEntries(m_sysRoot / "class/power_supply")) {
        // nullopt compares unequal to "Battery", so an unreadable type is skipped.
        if (readLine(supply / "type") != "Battery")
            continue;
        // A wireless mouse or headset battery has scope Device.
        const auto scope = readLine(supply / "scope");
        // A supply without a scope file counts as a system battery.
        if (scope && *scope != "System")
            continue;
        // Only an explicit "0" skips; a missing present file counts as present.
        if (readLine(supply / "present") == "0")
            continue;
        BatteryReading reading;
        // Energy is tried before charge, then percent; if none is readable the reading is still
        // returned, with no capacity set here.
        if (auto now = readInteger(supply / "energy_now")) {
            reading.currentCapacity = now;
            reading.maxCapacity = readInteger(supply / "energy_full");
        } else if (auto charge = readInteger(supply / "charge_now")) {
            reading.currentCapacity = charge;
            reading.maxCapacity = readInteger(supply / "charge_full");
        } else if (auto percent = readInteger(supply / "capacity")) {
            reading.currentCapacity = percent;
            reading.maxCapacity = 100;
        }
        reading.status = readLine(supply / "status");
        // The first system battery in name order wins, e.g. BAT0 before BAT1.
        return reading;
    }
    return std::nullopt;
}

bool LinuxPowerSource::isExternalPowerOnline() const
{
    for (const fs::path& supply : classEntries(m_sysRoot / "class/power_supply")) {
        const auto type = readLine(supply / "type");
        if (type && isCharger(*type) && readLine(supply / "online") == "1")
            return true;
    }
    return false;
}

std::optional<LinuxPowerSource::Profiles> LinuxPowerSource::readProfiles() const
{
    auto values = readProfilesFrom<OrgFreedesktopUPowerPowerProfilesInterface>(m_bus, QStringLiteral("org.freedesktop.UPower.PowerProfiles"),
                                                       QStringLiteral("/org/freedesktop/UPower/PowerProfiles"));
    // Tried only when the UPower name gave no answer.
    if (!values)
        values = readProfilesFrom<NetHadessPowerProfilesInterface>(m_bus, QStringLiteral("net.hadess.PowerProfiles"),
                                                            QStringLiteral("/net/hadess/PowerProfiles"));
    if (!values)
        return std::nullopt;
    return Profiles{values->first, values->second};
}

bool LinuxPowerSource::isPowerSaverOn() const
{
    const auto profiles = readProfiles();
    // No answering service counts as power saver off.
    return profiles && profiles->activeProfile == QLatin1String("power-saver");
}

bool LinuxPowerSource::isRunningHot() const
{
    if (const auto profiles = readProfiles()) {
        // The value is a comma-separated list; trimmed() lets a reason match despite spaces around
        // it.
        const auto reasons = profiles->performanceDegraded.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& reason : reasons)
            if (reason.trimmed() == QLatin1String("high-operating-temperature"))
                return true;
    }
    // Reached also when the service answered without that reason, so sysfs can still report heat.
    return isThermalZoneHot();
}

bool LinuxPowerSource::isThermalZoneHot() const
{
    for (const fs::path& zone : classEntries(m_sysRoot / "class/thermal")) {
        // Skips other entries of the class folder, such as cooling devices.
        if (zone.filename().string().rfind("thermal_zone", 0) != 0)
            continue;
        const auto temperature = readInteger(zone / "temp");
        if (!temperature)
            continue;
        for (const fs::path& file : classEntries(zone)) {
            const std::string name = file.filename().string();
            const std::string suffix = "_type";
            // Accepts only names of the form trip_point_<n>_type, e.g. trip_point_0_type.
            if (name.rfind("trip_point_", 0) != 0 || name.size() <= suffix.size()
                || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
                continue;
            const auto type = readLine(file);
            if (type != "hot" && type != "passive")
                continue;
            // trip_point_0_type becomes trip_point_0_temp; both it and the zone's temp are read in
            // the same sysfs unit, so they compare directly.
            const auto trip = readInteger(zone / (name.substr(0, name.size() - suffix.size()) + "_temp"));
            if (trip && *trip > 0 && *temperature >= *trip)
                return true;
        }
    }
    return false;
}

PowerSource& systemPowerSource()
{
    // One instance for the process, built on the first call.
    static LinuxPowerSource source("/sys", QDBusConnection::systemBus());
    return source;
}

} // namespace larkfold::platform
