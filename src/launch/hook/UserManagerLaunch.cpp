/*
 * Starts a program as a transient service of a user's systemd manager, talking D-Bus straight over
 * the manager's private socket. Start connects, authenticates and hands the connection to StartOn,
 * which subscribes to job signals, requests the unit, waits for its start job and then looks up
 * the main process. Signals and the authentication callback arrive through one private main
 * context, which must be the thread's default before the connection is made and runs only inside
 * IterateUntil until the final drain. Unreachable lets the caller try another way, while Failed
 * tells it not to.
 */
#include "launch/hook/UserManagerLaunch.h"

#include <gio/gio.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>

#include "launch/hook/ManagerSocket.h"
#include "launch/hook/UnitProcess.h"

namespace tovahook {

namespace {

constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
// Nothing the manager is asked may hold the caller long: a socket that accepts and never answers ends in
// the fallback start (or, once the manager has taken the request, in a failure) after these.
constexpr int kConnectTimeoutMs = 5000;
// Applies to each call, not to their sum: connecting, Subscribe, StartTransientUnit, the job wait
// and the two calls of MainProcess can together take about 5 + 5 + 5 + 10 + 5 + 5 = 35 seconds.
constexpr int kCallTimeoutMs = 5000;
constexpr auto kJobLimit = std::chrono::seconds(10);

// The jobs the manager reports as finished, with their results.
struct JobWatch {
    std::string job;  // the job to wait for, once known
    // Pairs of job path and result. Jobs of other units land here too, because the subscription
    // does not filter by unit, so ResultOfJob matches by path and gives null while the awaited job
    // is still pending.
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
    // g_variant_get requires a format that fits the value, so a signal of another shape is dropped
    // first.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uoss)"))) return;
    guint32 id = 0;
    const gchar* job = nullptr;
    const gchar* unit = nullptr;
    const gchar* result = nullptr;
    g_variant_get(parameters, "(u&o&s&s)", &id, &job, &unit, &result);
    // The "&" formats only borrow text from parameters; the pair stores its own copies, which
    // outlive the signal.
    static_cast<JobWatch*>(data)->removed.emplace_back(job, result);
}

gboolean KeepWaking(gpointer) {
    return G_SOURCE_CONTINUE;
}

// Runs the context until `done` or the deadline; true when done.
bool IterateUntil(GMainContext* context, std::chrono::steady_clock::time_point deadline,
                  const std::function<bool()>& done) {
    // A blocking iteration returns only when something happens. This timer wakes it every 100 ms,
    // so the deadline is noticed on a silent connection too, at most roughly that much late.
    GSource* waker = g_timeout_source_new(100);
    g_source_set_callback(waker, KeepWaking, nullptr, nullptr);
    g_source_attach(waker, context);
    while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(context, TRUE);
    g_source_destroy(waker);
    g_source_unref(waker);
    // Asked once more because the last iteration may have completed the work just as the deadline
    // passed.
    return done();
}

struct PendingConnection {
    GDBusConnection* bus = nullptr;
    bool done = false;
};

void OnConnected(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingConnection*>(data);
    pending->bus = g_dbus_connection_new_finish(result, nullptr);
    pending->done = true;
}

// A bus connection over the connected socket `fd` (taken over), authenticated within the deadline.
GDBusConnection* Authenticate(int fd, GMainContext* context, std::chrono::steady_clock::time_point deadline) {
    // On success the GSocket owns fd and closes it; on failure the descriptor is still ours to
    // close.
    GSocket* socket = g_socket_new_from_fd(fd, nullptr);
    if (socket == nullptr) {
        ::close(fd);
        return nullptr;
    }
    GSocketConnection* stream = g_socket_connection_factory_create_connection(socket);
    g_object_unref(socket);
    GCancellable* cancel = g_cancellable_new();
    PendingConnection pending;
    // The peer is the manager itself and not a message bus, so the flags ask for authentication
    // alone, without the bus's Hello call. For the same reason Call passes no destination name.
    g_dbus_connection_new(G_IO_STREAM(stream), nullptr, G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT,
                          nullptr, cancel, OnConnected, &pending);
    if (!IterateUntil(context, deadline, [&] { return pending.done; })) {
        // Cancelling does not end the operation at once. OnConnected still writes to pending, a
        // local of this function, so the loop below waits for it before returning.
        g_cancellable_cancel(cancel);
        while (!pending.done) g_main_context_iteration(context, TRUE);
    }
    g_object_unref(cancel);
    g_object_unref(stream);
    return pending.bus;
}

// A call on the manager; its reply, or null when it failed.
GVariant* Call(GDBusConnection* bus, const char* path, const char* interface, const char* method,
               GVariant* arguments, const char* replyType) {
    GError* error = nullptr;
    // A floating arguments value is consumed here, and the caller must unref the reply. A reply of
    // another type than replyType counts as a failure as well.
    GVariant* reply = g_dbus_connection_call_sync(bus, nullptr, path, interface, method, arguments,
                                                  G_VARIANT_TYPE(replyType), G_DBUS_CALL_FLAGS_NONE,
                                                  kCallTimeoutMs, nullptr, &error);
    g_clear_error(&error);
    return reply;
}

std::string UnitName() {
    // Separates calls that fall into the same microsecond, also across threads; the process id and
    // the time keep names of different processes and runs apart.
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
    // Has the manager unload the unit even after a failure, so failed starts do not pile up under
    // their one-time names.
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
    // The program's path, its argument vector including argument zero, and FALSE so that a failing
    // exit is not ignored. Adding argv also ends that builder.
    g_variant_builder_add(&exec, "(sasb)", program.c_str(), &argv, FALSE);
    g_variant_builder_add(&properties, "(sv)", "ExecStart", g_variant_builder_end(&exec));
    return g_variant_builder_end(&properties);
}

// A pidfd of the unit's main process, or -1 when it has ended (and the unit is gone) already or is not a
// process of the user inside the unit.
int MainProcess(GDBusConnection* bus, const std::string& unit, uid_t uid) {
    GVariant* reply =
        Call(bus, kManagerPath, kManagerInterface, "GetUnit", g_variant_new("(s)", unit.c_str()), "(o)");
    if (reply == nullptr) return -1;
    const gchar* path = nullptr;
    g_variant_get(reply, "(&o)", &path);
    GVariant* value = Call(bus, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.freedesktop.systemd1.Service", "MainPID"), "(v)");
    // Released only now, because path points into this reply and the call above needed it.
    g_variant_unref(reply);
    if (value == nullptr) return -1;
    GVariant* inner = nullptr;
    g_variant_get(value, "(v)", &inner);
    // A value of another type becomes 0, as does a unit without a main process; PidFdOfUnitProcess
    // refuses both, since it takes no pid below 2.
    guint32 pid = g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32) ? g_variant_get_uint32(inner) : 0;
    g_variant_unref(inner);
    g_variant_unref(value);
    return PidFdOfUnitProcess(static_cast<pid_t>(pid), uid, unit);
}

UserManagerLaunch::Outcome StartOn(GDBusConnection* bus, GMainContext* context, uid_t uid,
                                   const std::string& program, const std::vector<std::string>& arguments,
                                   const std::string& directory, int* process) {
    // The manager sends its job signals only to subscribed clients. Nothing has been requested
    // yet, so a failure here leaves the caller free to start the program another way.
    GVariant* subscribed = Call(bus, kManagerPath, kManagerInterface, "Subscribe", nullptr, "()");
    if (subscribed == nullptr) return UserManagerLaunch::Outcome::Unreachable;
    g_variant_unref(subscribed);
    JobWatch watch;
    // Subscribed before the unit is requested, as a short job may end before its path is known
    // here. The handler writes to watch, a local, so both ways out below unsubscribe first.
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

    // A job that does not end in time is a failure: the manager has the request, so starting the program
    // another way could start it twice.
    IterateUntil(context, std::chrono::steady_clock::now() + kJobLimit,
                 [&] { return watch.ResultOfJob() != nullptr || g_dbus_connection_is_closed(bus); });
    // Null when the time ran out or the connection closed. With Type "exec", "done" means that the
    // program's exec succeeded; any other result is a failure.
    const std::string* result = watch.ResultOfJob();
    bool started = result != nullptr && *result == "done";
    g_dbus_connection_signal_unsubscribe(bus, subscription);
    if (!started) return UserManagerLaunch::Outcome::Failed;
    // May stay -1 although the start succeeded, for instance when the program has already ended.
    if (process != nullptr) *process = MainProcess(bus, unit, uid);
    return UserManagerLaunch::Outcome::Started;
}

}  // namespace

UserManagerLaunch::Outcome UserManagerLaunch::Start(const InvokingUser& user, const std::string& program,
                                                    const std::vector<std::string>& arguments,
                                                    const std::string& directory, int* process) {
    if (process != nullptr) *process = -1;
    // Taken before connecting, so connecting and authenticating share one budget: a connect that
    // needs 2000 ms leaves about 3000 ms for Authenticate.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kConnectTimeoutMs);
    const int socket = ConnectToUserManager(user.Uid(), user.RuntimeDir(), kConnectTimeoutMs);
    if (socket < 0) return Outcome::Unreachable;

    GMainContext* context = g_main_context_new();
    // GDBus delivers callbacks to the context that is the thread's default when an operation
    // begins. A private one keeps them out of the calling application's own main loop.
    g_main_context_push_thread_default(context);
    GDBusConnection* bus = Authenticate(socket, context, deadline);
    Outcome outcome = Outcome::Unreachable;
    if (bus != nullptr) {
        outcome = StartOn(bus, context, user.Uid(), program, arguments, directory, process);
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
    }
    g_main_context_pop_thread_default(context);
    // Runs what closing the connection left queued, without blocking, so that it is released
    // before the context goes.
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_unref(context);
    return outcome;
}

}  // namespace tovahook
