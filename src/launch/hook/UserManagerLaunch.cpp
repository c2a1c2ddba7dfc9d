#include "launch/hook/UserManagerLaunch.h"

#include <gio/gio.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>

#include "launch/hook/PidFd.h"

namespace tovahook {

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr int kCallTimeoutMs = 25000;

// The jobs the manager reports as finished, with their results.
struct JobWatch {
    std::string job;  // the job to wait for, once known
    std::vector<std::pair<std::string, std::string>> removed;

    const std::string* ResultOfJob() const {
        for (const auto& [path, result] : removed) {
            if (path == job) return &result;
        }
        return nullptr;
    }
};

void OnJobRemoved(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                  GVariant* parameters, gpointer data) {
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uoss)"))) return;
    guint32 id = 0;
    const gchar* job = nullptr;
    const gchar* unit = nullptr;
    const gchar* result = nullptr;
    g_variant_get(parameters, "(u&o&s&s)", &id, &job, &unit, &result);
    static_cast<JobWatch*>(data)->removed.emplace_back(job, result);
}

gboolean KeepWaking(gpointer) {
    return G_SOURCE_CONTINUE;
}

// A call on the manager; its reply, or null when it failed.
GVariant* Call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* arguments, const char* replyType) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, nullptr, path, interface, method, arguments,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                  kCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

std::string UnitName() {
    static std::atomic<unsigned> counter{0};
    return "app-tovahook-" + std::to_string(::getpid()) + "-" + std::to_string(g_get_real_time()) + "-" +
           std::to_string(counter++) + ".service";
}

GVariant* UnitProperties(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& directory) {
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a(sv)"));
    g_variant_builder_add(&properties, "(sv)", "Description", g_variant_new_string(program.c_str()));
    // The start job ends only once the program's exec has succeeded or failed.
    g_variant_builder_add(&properties, "(sv)", "Type", g_variant_new_string("exec"));
    g_variant_builder_add(&properties, "(sv)", "CollectMode", g_variant_new_string("inactive-or-failed"));
    if (!directory.empty()) {
        g_variant_builder_add(&properties, "(sv)", "WorkingDirectory",
                              g_variant_new_string(directory.c_str()));
    }
    GVariantBuilder argv;
    g_variant_builder_init(&argv, G_VARIANT_TYPE("as"));
    for (const auto& argument : arguments) g_variant_builder_add(&argv, "s", argument.c_str());
    GVariantBuilder exec;
    g_variant_builder_init(&exec, G_VARIANT_TYPE("a(sasb)"));
    g_variant_builder_add(&exec, "(sasb)", program.c_str(), &argv, FALSE);
    g_variant_builder_add(&properties, "(sv)", "ExecStart", g_variant_builder_end(&exec));
    return g_variant_builder_end(&properties);
}

// A pidfd of the unit's main process, or -1 when it has ended (and the unit is gone) already.
int MainProcess(GDBusConnection* bus, const std::string& unit) {
    GVariant* reply =
        Call(bus, kManagerPath, kManagerInterface, "GetUnit", g_variant_new("(s)", unit.c_str()), "(o)");
    if (reply == nullptr) return -1;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    GVariant* value = Call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.systemd1.Service", "MainPID"), "(v)");
    g_variant_unref(reply);
    if (value == nullptr) return -1;
    GVariant* inner = nullptr;
    g_variant_get(value, "(v)", &inner);
    guint32 pid = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(inner) : 0;
    g_variant_unref(inner);
    g_variant_unref(value);
    return pid > 0 ? OpenPidFd(static_cast<pid_t>(pid)) : -1;
}

UserManagerLaunch::Outcome StartOn(GDBusConnection* bus, GMainContext* context, const std::string& program,
                                   const std::vector<std::string>& arguments, const std::string& directory,
                                   int* process) {
    GVariant* subscribed = Call(bus, kManagerPath, kManagerInterface, "Subscribe", nullptr, "()");
    if (subscribed == nullptr) return UserManagerLaunch::Outcome::Unreachable;
    g_variant_unref(subscribed);
    JobWatch watch;
    guint subscription =
        g_dbus_connection_signal_subscribe(bus, nullptr, kManagerInterface, "JobRemoved", kManagerPath,
                                           nullptr, G_DBUS_SIGNAL_FLAGS_NONE, OnJobRemoved, &watch, nullptr);
    const std::string unit = UnitName();
    GVariant* reply = Call(bus, kManagerPath, kManagerInterface, "StartTransientUnit",
                           g_variant_new("(ss@a(sv)@a(sa(sv)))", unit.c_str(), "fail",
                                         UnitProperties(program, arguments, directory),
                                         g_variant_new_array(G_VARIANT_TYPE("(sa(sv))"), nullptr, 0)),
                           "(o)");
    if (reply == nullptr) {
        g_dbus_connection_signal_unsubscribe(bus, subscription);
        return UserManagerLaunch::Outcome::Unreachable;
    }
    ::syslog(LOG_USER | LOG_DEBUG, "Get HookProc message.");
    const gchar* job = nullptr;
    g_variant_get(reply, "(&o)", &job);
    watch.job = job;
    g_variant_unref(reply);

    // The wait has no time limit, as long as the manager stays connected.
    GSource* waker = g_timeout_source_new(200);
    g_source_set_callback(waker, KeepWaking, nullptr, nullptr);
    g_source_attach(waker, context);
    while (watch.ResultOfJob() == nullptr && !g_dbus_connection_is_closed(bus))
        g_main_context_iteration(context, TRUE);
    g_source_destroy(waker);
    g_source_unref(waker);
    const std::string* result = watch.ResultOfJob();
    bool started = result != nullptr && *result == "done";
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (!started) return UserManagerLaunch::Outcome::Failed;
    if (process != nullptr) *process = MainProcess(bus, unit);
    return UserManagerLaunch::Outcome::Started;
}

}  // namespace

std::string UserManagerLaunch::SocketPath(const InvokingUser& user) {
    return user.RuntimeDir() + "/systemd/private";
}

UserManagerLaunch::Outcome UserManagerLaunch::Start(const InvokingUser& user, const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    const std::string& directory, int* process) {
    if (process != nullptr) *process = -1;
    const std::string socket = SocketPath(user);
    struct stat info {};
    if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return Outcome::Unreachable;

    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    gchar* escaped = g_dbus_address_escape_value(socket.c_str());
    gchar* address = g_strconcat("unix:path=", escaped, nullptr);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT, nullptr, nullptr, &error);
    g_clear_error(&error);
    g_free(address);
    g_free(escaped);

    Outcome outcome = Outcome::Unreachable;
    if (bus != nullptr) {
        outcome = StartOn(bus, context, program, arguments, directory, process);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_unref(context);
    return outcome;
}

}  // namespace tovahook
