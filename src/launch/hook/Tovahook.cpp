// The library's two exported functions. Everything else in the library stays internal (the linker's
// version script exports these two names only).
#include "launch/Tovahook.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "launch/hook/ChildStarter.h"
#include "launch/hook/InvokingUser.h"
#include "launch/hook/LaunchRequest.h"
#include "launch/hook/ProgramLookup.h"
#include "launch/hook/UserManagerLaunch.h"
#include "launch/hook/Utf16Text.h"

#define TOVAHOOK_EXPORT extern "C" __attribute__((visibility("default")))

namespace tovahook {

namespace {

// Texts handed to the user's session must fit the request's fixed buffers, terminating zero included.
constexpr std::size_t kTextUnits = 260;

std::string SearchPath() {
    const char* path = std::getenv("PATH");
    return path != nullptr ? path : kDefaultSearchPath;
}

// Where a program of the user starts when no directory is given, as the user's manager would start it.
std::string HomeOrRoot(const InvokingUser& user) {
    struct stat info {};
    return ::stat(user.Home().c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? user.Home() : "/";
}

bool FitsRequest(const char16_t* text) {
    return BoundedLength(text, kTextUnits) < kTextUnits;
}

// The program started by the caller itself, as the caller.
int StartDirectly(const LaunchRequest& request, int* process) {
    auto program = FindProgram(request.File(), SearchPath());
    if (!program) return 0;
    StartPlan plan;
    plan.program = *program;
    plan.arguments = request.Arguments();
    plan.directory = request.Directory();
    return ChildStarter::Start(plan, process) ? 1 : 0;
}

// The program started through pkexec, which asks the user and then becomes the program.
int StartThroughPkexec(const LaunchRequest& request, int* process) {
    auto pkexec = FindProgram("pkexec", SearchPath());
    auto program = AbsoluteProgram(request.File(), SearchPath(), request.Directory());
    if (!pkexec || !program) return 0;
    StartPlan plan;
    plan.program = *pkexec;
    plan.arguments = {"pkexec"};
    if (!request.Directory().empty()) plan.arguments.push_back("--keep-cwd");
    plan.arguments.push_back(*program);
    plan.arguments.insert(plan.arguments.end(), request.Arguments().begin() + 1, request.Arguments().end());
    plan.directory = request.Directory();
    plan.elevator = *pkexec;
    return ChildStarter::Start(plan, process) ? 1 : 0;
}

// The program started in the invoking user's session: by the user's manager where one runs, else by a
// child that has become that user.
int StartAsUser(const InvokingUser& user, const LaunchRequest& request, int* process) {
    const std::vector<std::string> environment = user.Environment();
    auto absolute = AbsoluteProgram(request.File(), kDefaultSearchPath, request.Directory());
    if (!absolute) return 0;
    switch (UserManagerLaunch::Start(user, *absolute, request.Arguments(), request.Directory(), process)) {
        case UserManagerLaunch::Outcome::Started:
            return 1;
        case UserManagerLaunch::Outcome::Failed:
            return 0;
        case UserManagerLaunch::Outcome::Unreachable:
            break;
    }
    StartPlan plan;
    plan.program = *absolute;
    plan.arguments = request.Arguments();
    plan.directory = request.Directory().empty() ? HomeOrRoot(user) : request.Directory();
    plan.environment = &environment;
    plan.user = &user;
    return ChildStarter::Start(plan, process) ? 1 : 0;
}

#if defined(__i386__)
// A 32-bit build on a 64-bit kernel does not start programs in the user's session.
bool RunsOn64BitKernel() {
    struct utsname names {};
    return ::uname(&names) == 0 && std::strcmp(names.machine, "x86_64") == 0;
}
#endif

}  // namespace

}  // namespace tovahook

using namespace tovahook;

TOVAHOOK_EXPORT int LaunchElevated(const char16_t* file, const char16_t* parameters,
                                   const char16_t* directory, int* process) {
    if (process != nullptr) *process = -1;
    auto request = LaunchRequest::FromTexts(file, parameters, directory);
    if (!request) return 0;
    if (::geteuid() == 0) return StartDirectly(*request, process);
    return StartThroughPkexec(*request, process);
}

TOVAHOOK_EXPORT int LaunchNonElevated(const char16_t* file, const char16_t* parameters,
                                      const char16_t* directory, int* process) {
    if (process != nullptr) *process = -1;
    const InvokingUser user = InvokingUser::Find();
    if (user.GetKind() == InvokingUser::Kind::Unusable) return 0;
    if (user.GetKind() == InvokingUser::Kind::None) {
        auto request = LaunchRequest::FromTexts(file, parameters, directory);
        return request ? StartDirectly(*request, process) : 0;
    }
#if defined(__i386__)
    if (RunsOn64BitKernel()) return 0;
#endif
    if (!FitsRequest(file) || !FitsRequest(parameters) || !FitsRequest(directory)) return 0;
    auto request = LaunchRequest::FromTexts(file, parameters, directory);
    return request ? StartAsUser(user, *request, process) : 0;
}
