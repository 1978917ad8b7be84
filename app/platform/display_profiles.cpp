#include "display_profiles.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>

namespace vm::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ColorManager");
constexpr int kTimeoutMs = 500;

// One call to colord; an empty list when the daemon does not answer.
QList<QVariant> callColord(const QString& path, const QString& interface, const QString& method,
                           const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
    call.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, kTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QList<QVariant>();
}

QVariant colordProperty(const QString& path, const QString& interface, const QString& name) {
    const QList<QVariant> answer = callColord(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"), {interface, name});
    return answer.isEmpty() ? QVariant() : answer.first().value<QDBusVariant>().variant();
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
    if (!QDBusConnection::systemBus().isConnected()) return result;
    const QList<QVariant> devices =
        callColord(QStringLiteral("/org/freedesktop/ColorManager"), kService,
                   QStringLiteral("GetDevicesByKind"), {QStringLiteral("display")});
    if (devices.isEmpty()) return result;
    for (const QDBusObjectPath& device : objectPaths(devices.first())) {
        DisplayProfile display;
        const QList<QDBusObjectPath> profiles =
            objectPaths(colordProperty(device.path(), QStringLiteral("org.freedesktop.ColorManager.Device"),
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
