#include "display_profiles.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

namespace vm::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ColorManager");

// One property of a colord object, through the standard properties interface.
QVariant colordProperty(const QString& path, const QString& interface, const QString& name) {
    QDBusInterface properties(kService, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                              QDBusConnection::systemBus());
    properties.setTimeout(500);
    QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), interface, name);
    return reply.isValid() ? reply.value().variant() : QVariant();
}

QList<QDBusObjectPath> objectPaths(const QVariant& value) {
    QList<QDBusObjectPath> paths;
    if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> paths;
    return paths;
}

}  // namespace

DisplayProfiles& DisplayProfiles::platformDefault() {
    static ColordDisplayProfiles service;
    return service;
}

QList<DisplayProfile> ColordDisplayProfiles::displays() {
    QList<DisplayProfile> result;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return result;
    QDBusInterface manager(kService, QStringLiteral("/org/freedesktop/ColorManager"), kService, bus);
    if (!manager.isValid()) return result;
    manager.setTimeout(500);
    QDBusReply<QList<QDBusObjectPath>> devices =
        manager.call(QStringLiteral("GetDevicesByKind"), QStringLiteral("display"));
    if (!devices.isValid()) return result;
    for (const QDBusObjectPath& device : devices.value()) {
        DisplayProfile display;
        const QList<QDBusObjectPath> profiles = objectPaths(
            colordProperty(device.path(), QStringLiteral("org.freedesktop.ColorManager.Device"),
                           QStringLiteral("Profiles")));
        if (!profiles.isEmpty()) {
            const QString file = colordProperty(profiles.first().path(),
                                                QStringLiteral("org.freedesktop.ColorManager.Profile"),
                                                QStringLiteral("Filename"))
                                     .toString();
            display.usable = !file.isEmpty();
            display.path = file.toLocal8Bit();
        }
        result << display;
    }
    return result;
}

}  // namespace vm::platform
