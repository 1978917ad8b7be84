/*
 * Finds the ICC profile files of the displays, first from colord over the system D-Bus, taking
 * each display device's first profile. When no display there has a usable file, the profile the X
 * server keeps on the root window is copied to a cache file and that path is returned instead.
 * Each colord call blocks for at most half a second.
 */
#include "display_profiles.h"

#include <xcb/xcb.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <algorithm>
#include <memory>

namespace vm::platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.ColorManager");
constexpr int kTimeoutMs = 500;

// One call to colord; an empty list when the daemon does not answer.
QList<QVariant> callColord(const QString& path, const QString& interface, const QString& method,
                           const QList<QVariant>& arguments) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, path, interface, method);
    call.setArguments(arguments);
    // Blocks this thread for at most kTimeoutMs; an error reply and a timeout both give an empty
    // list.
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, kTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage ? reply.arguments() : QList<QVariant>();
}

QVariant colordProperty(const QString& path, const QString& interface, const QString& name) {
    const QList<QVariant> answer = callColord(path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"), {interface, name});
    // Properties.Get wraps the value in a D-Bus variant, and unwrapping it gives the property
    // itself, such as the array of object paths for Profiles.
    return answer.isEmpty() ? QVariant() : answer.first().value<QDBusVariant>().variant();
}

QList<QDBusObjectPath> objectPaths(const QVariant& value) {
    QList<QDBusObjectPath> paths;
    // An array of object paths arrives as a QDBusArgument still to be demarshalled; any other
    // value yields no paths.
    if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> paths;
    return paths;
}

}  // namespace

DisplayProfiles& DisplayProfiles::platformDefault() {
    static DesktopDisplayProfiles service;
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
            // Only the device's first profile is used, and an empty file name leaves the display
            // unusable.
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

QByteArray x11RootWindowProfile() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!app || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return {};
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screens = setup ? xcb_setup_roots_iterator(setup) : xcb_screen_iterator_t{};
    if (!screens.data) return {};
    using Reply = std::unique_ptr<void, decltype(&std::free)>;
    static const char kName[] = "_ICC_PROFILE";
    // only_if_exists is set to 1, so an atom that nobody has created comes back as none instead of
    // being made.
    Reply atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof kName - 1, kName), nullptr),
        &std::free);
    const auto* atomReply = static_cast<xcb_intern_atom_reply_t*>(atom.get());
    if (!atomReply || atomReply->atom == XCB_ATOM_NONE) return {};
    // Profiles are kilobytes to a few megabytes; more is not a profile.
    constexpr uint32_t kLongestProfileWords = 16u << 20;
    Reply property(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, 0, screens.data->root, atomReply->atom,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, kLongestProfileWords),
                               nullptr),
        &std::free);
    const auto* reply = static_cast<xcb_get_property_reply_t*>(property.get());
    // Only an 8-bit property read to its end counts. A bytes_after above zero means the property
    // was longer than the limit, and it is refused rather than cut short.
    if (!reply || reply->format != 8 || reply->bytes_after > 0) return {};
    const int length = xcb_get_property_value_length(reply);
    if (length <= 0) return {};
    return QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), length);
}

QByteArray storedProfilePath(const QByteArray& profile) {
    if (profile.isEmpty()) return {};
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/Quillmarsh/Velumetric");
    const QString path = folder + QStringLiteral("/x11-display.icc");
    QFile file(path);
    // The cached copy is reused when it already holds the same bytes, so the file is not rewritten
    // on each call.
    if (file.open(QIODevice::ReadOnly) && file.readAll() == profile) return QFile::encodeName(path);
    file.close();
    // If creating the folder, opening the file or writing it in full fails, the path is empty,
    // which displays() treats as no profile.
    if (!QDir().mkpath(folder) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(profile) != profile.size())
        return {};
    return QFile::encodeName(path);
}

QList<DisplayProfile> DesktopDisplayProfiles::displays() {
    QList<DisplayProfile> result = ColordDisplayProfiles::displays();
    // colord wins whenever any of its displays has a file. Otherwise the X profile, if there is
    // one, replaces the whole list as a single usable display.
    if (std::any_of(result.begin(), result.end(), [](const DisplayProfile& d) { return d.usable; }))
        return result;
    const QByteArray path = storedProfilePath(x11RootWindowProfile());
    if (path.isEmpty()) return result;
    return {DisplayProfile{true, path}};
}

}  // namespace vm::platform
