/*
 * Carries configuration options and the answer to them as single lines of JSON, and applies such
 * options to the hub. Encode and Decode form a pair for each of the two types and share their
 * keys; a line that does not fit decodes to nothing. ApplyConfigureOptions fills the gaps in an
 * account request from the hub's present values and checks it before storing anything. It then
 * stores the port, the XMPP options, the discovery switches and the account in that order, ending
 * early when one of the first three cannot be written. The answer gathers the status, the lines to
 * show and whether a restart is due.
 */
#include "app/ConfigureOptions.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "app/ServerHub.h"
#include "app/ServerSettings.h"
#include "app/SharedFolderCheck.h"

namespace {

// Also the status when settings could not be written; 0 means success.
constexpr int kRefused = 2;

// Encode and Decode both use these keys. Decode ignores unknown keys, so a key spelled differently
// by the sender would drop its option without an error.
const QString kUser = QStringLiteral("user");
const QString kPassword = QStringLiteral("password");
const QString kFolder = QStringLiteral("folder");
const QString kPort = QStringLiteral("port");
const QString kAutostart = QStringLiteral("autostart");
const QString kXmppJid = QStringLiteral("xmppJid");
const QString kXmppPassword = QStringLiteral("xmppPassword");
const QString kXmppHost = QStringLiteral("xmppHost");
const QString kXmppCaFile = QStringLiteral("xmppCaFile");
const QString kInternetDiscovery = QStringLiteral("internetDiscovery");
const QString kAutoSignIn = QStringLiteral("autoSignIn");
const QString kStatus = QStringLiteral("status");
const QString kLines = QStringLiteral("lines");
const QString kRestart = QStringLiteral("restart");
const QString kStored = QStringLiteral("stored");

// Valid JSON that is not an object, such as "[1]", is turned away like broken JSON.
std::optional<QJsonObject> ObjectOf(const QByteArray& line) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

// The compact form has no line breaks, and those inside strings are escaped, so the result is one
// line. No line end is appended.
QByteArray LineOf(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// False when the key holds a value of another type.
bool ReadText(const QJsonObject& object, const QString& key, std::optional<QString>& into) {
    // A missing key means the option was not given and leaves `into` untouched; an empty string
    // counts as given.
    if (!object.contains(key)) return true;
    if (!object[key].isString()) return false;
    into = object[key].toString();
    return true;
}

ConfigureAnswer Refused(const QString& text) {
    ConfigureAnswer answer;
    answer.status = kRefused;
    answer.lines << text;
    return answer;
}

QString NotStoredText(const ServerSettings& settings) {
    return QStringLiteral("the settings could not be written to \"%1\"").arg(settings.FilePath());
}

// What the hub holds now, in one line.
QString StoredText(const ServerHub& hub, bool hasAccount, const std::optional<bool>& autostart) {
    // The values come from the hub rather than from the request, so the text shows what took
    // effect.
    QString text = hasAccount ? QStringLiteral("Account %1").arg(hub.Current().Get().userName)
                              : QStringLiteral("No account yet");
    text += QStringLiteral(", folder %1, port %2").arg(hub.SharedFolder()).arg(hub.HttpPort());
    if (autostart) text += QStringLiteral(", autostart %1").arg(hub.AutoStartShown() ? "on" : "off");
    return text;
}

// The blank field a request would store, named by the option that gives it; empty when none is blank.
QString BlankField(const ApplyRequest& request) {
    const QString blank = QStringLiteral(": ") + LoadString(IDS_FIELD_BLANK);
    if (request.userName.isEmpty()) return QStringLiteral("--user") + blank;
    // With no account stored, "--user alice" alone ends here: the name is filled, but the password
    // taken over from the hub is empty.
    if (request.password.isEmpty()) return QStringLiteral("--password-stdin") + blank;
    if (request.folder.isEmpty()) return QStringLiteral("--folder") + blank;
    return QString();
}

}  // namespace

// An option that was not given gets no key at all, which lets Decode restore the difference
// between "not given" and "set to empty".
QByteArray ConfigureOptions::Encode() const {
    QJsonObject object;
    if (user) object[kUser] = *user;
    if (password) object[kPassword] = *password;
    if (folder) object[kFolder] = *folder;
    if (port) object[kPort] = *port;
    if (autostart) object[kAutostart] = *autostart;
    if (xmppJid) object[kXmppJid] = *xmppJid;
    if (xmppPassword) object[kXmppPassword] = *xmppPassword;
    if (xmppHost) object[kXmppHost] = *xmppHost;
    if (xmppCaFile) object[kXmppCaFile] = *xmppCaFile;
    if (internetDiscovery) object[kInternetDiscovery] = *internetDiscovery;
    if (autoSignIn) object[kAutoSignIn] = *autoSignIn;
    return LineOf(object);
}

// All or nothing: one value of the wrong type rejects the whole line, so a damaged request is
// never applied in part.
std::optional<ConfigureOptions> ConfigureOptions::Decode(const QByteArray& line) {
    const std::optional<QJsonObject> object = ObjectOf(line);
    if (!object) return std::nullopt;
    ConfigureOptions options;
    if (!ReadText(*object, kUser, options.user) || !ReadText(*object, kPassword, options.password) ||
        !ReadText(*object, kFolder, options.folder) || !ReadText(*object, kXmppJid, options.xmppJid) ||
        !ReadText(*object, kXmppPassword, options.xmppPassword) ||
        !ReadText(*object, kXmppHost, options.xmppHost) ||
        !ReadText(*object, kXmppCaFile, options.xmppCaFile))
        return std::nullopt;
    if (object->contains(kPort)) {
        // Text, or a fraction such as 80.5, gives the fallback 0, which the range test then
        // refuses.
        const int port = (*object)[kPort].toInt(0);
        if (port < 1 || port > 65535) return std::nullopt;
        options.port = port;
    }
    if (object->contains(kAutostart)) {
        if (!(*object)[kAutostart].isBool()) return std::nullopt;
        options.autostart = (*object)[kAutostart].toBool();
    }
    // Each key is paired with a pointer to its field; the const covers the pointer, not the field
    // written through it.
    for (const auto& [key, into] : {std::pair{kInternetDiscovery, &options.internetDiscovery},
                                    std::pair{kAutoSignIn, &options.autoSignIn}}) {
        if (!object->contains(key)) continue;
        if (!(*object)[key].isBool()) return std::nullopt;
        *into = (*object)[key].toBool();
    }
    return options;
}

QByteArray ConfigureAnswer::Encode() const {
    return LineOf(QJsonObject{{kStatus, status},
                              {kLines, QJsonArray::fromStringList(lines)},
                              {kRestart, restart},
                              {kStored, stored}});
}

std::optional<ConfigureAnswer> ConfigureAnswer::Decode(const QByteArray& line) {
    const std::optional<QJsonObject> object = ObjectOf(line);
    // Status and lines are required. A missing restart or stored text reads as false or empty.
    if (!object || !(*object)[kStatus].isDouble() || !(*object)[kLines].isArray()) return std::nullopt;
    ConfigureAnswer answer;
    answer.status = (*object)[kStatus].toInt();
    for (const QJsonValue& text : (*object)[kLines].toArray()) answer.lines << text.toString();
    answer.restart = (*object)[kRestart].toBool();
    answer.stored = (*object)[kStored].toString();
    return answer;
}

ConfigureAnswer ApplyConfigureOptions(ServerHub& hub, const ServerSettings& settings,
                                      const ConfigureOptions& options) {
    ConfigureAnswer answer;
    // The port, XMPP and discovery options are left out, so they can be stored before an account
    // exists: the blank check and hub.Apply are then skipped.
    const bool accountChange = options.user || options.password || options.folder || options.autostart;
    const CUserConfigure current = hub.Current().Get();
    // Starts from what the hub holds, so "--folder" alone keeps the present name, password and
    // autostart.
    ApplyRequest request{current.userName, current.password, hub.SharedFolder(), hub.AutoStartShown()};
    if (options.user) request.userName = *options.user;
    if (options.password) request.password = *options.password;
    if (options.folder) request.folder = *options.folder;
    if (options.autostart) request.autoStart = *options.autostart;
    request.showRefusal = false;

    // Checked before anything changes, so a refused command stores nothing and creates nothing.
    if (accountChange) {
        const QString blank = BlankField(request);
        if (!blank.isEmpty()) return Refused(blank);
        // The folder is prepared even when only the name or password changes, so the refusal says
        // "--folder" only if the command gave one.
        const QString problem = PrepareSharedFolderFor(request.folder);
        if (!problem.isEmpty())
            return Refused(QStringLiteral("%1 %2: %3")
                               .arg(options.folder ? QStringLiteral("--folder") : QStringLiteral("folder"),
                                    request.folder, problem));
    }
    if (options.port) {
        // ParsePort and Decode both keep the port within 1 to 65535, so the cast loses nothing.
        const uint16_t port = uint16_t(*options.port);
        // Compared before the hub is given the new port; setting the same port again asks for no
        // restart.
        answer.restart = port != hub.HttpPort();
        if (!hub.SetHttpPort(port)) {
            answer.status = kRefused;  // in effect, like an Apply that could not be written
            answer.lines << NotStoredText(settings);
            return answer;
        }
    }
    if (options.xmppJid || options.xmppPassword || options.xmppHost || options.xmppCaFile) {
        if (!hub.StoreXmppOptions(options.xmppJid, options.xmppPassword, options.xmppHost,
                                  options.xmppCaFile)) {
            answer.status = kRefused;
            answer.lines << NotStoredText(settings);
            return answer;
        }
    }
    if (options.internetDiscovery || options.autoSignIn) {
        // Noted before either setter runs, so the comparison below covers the effect of both
        // together.
        const bool before = hub.UPnPWanted();
        // An option that was not given counts as stored. If the first setter fails, the second is
        // not called.
        const bool stored =
            (!options.internetDiscovery || hub.SetInternetDiscovery(*options.internetDiscovery)) &&
            (!options.autoSignIn || hub.SetXmppAutoSignIn(*options.autoSignIn));
        // The port mapping follows at the restart of the server.
        answer.restart = answer.restart || hub.UPnPWanted() != before;
        if (!stored) {
            answer.status = kRefused;
            answer.lines << NotStoredText(settings);
            return answer;
        }
    }
    // A stored password is the sign that an account exists. This value stands for commands that
    // leave the account alone.
    bool hasAccount = !current.password.isEmpty();
    if (accountChange) {
        const ApplyResult result = hub.Apply(request);
        switch (result.status) {
            case ApplyStatus::FieldBlank:
                return Refused(LoadString(IDS_FIELD_BLANK));
            case ApplyStatus::FolderNotCreated:
                return Refused(QStringLiteral("--folder %1: %2")
                                   .arg(request.folder, LoadString(IDS_FOLDER_NOT_CREATED)));
            case ApplyStatus::NotStored:
                // Breaks instead of returning, so the restart wish is still added below, while the
                // status keeps the summary out of the answer.
                answer.status = kRefused;
                answer.lines << NotStoredText(settings);
                break;
            case ApplyStatus::Applied:
                break;
        }
        hasAccount = true;
        // Joined with the earlier value, or a restart due to a new port would be lost when the
        // account itself did not change.
        answer.restart = answer.restart || result.changed;
        // Not a refusal: the line is added and the status stays as it is.
        if (options.autostart && *options.autostart && !result.autoStart)
            answer.lines << QStringLiteral("autostart stays off while no account exists");
    }
    // The summary is filled in only on full success; otherwise the lines carry the reason.
    if (answer.status == 0) answer.stored = StoredText(hub, hasAccount, options.autostart);
    return answer;
}
