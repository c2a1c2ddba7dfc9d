#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "reach/FirewallBackend.h"

// What one run of the ufw command gave: whether it ran, its exit status and its output (both channels).
struct UfwRun {
    bool started = false;
    int exitCode = -1;
    QString output;
};
// Runs ufw with the given arguments.
using UfwRunner = std::function<UfwRun(const QStringList& arguments)>;

// ufw: an application profile "Vellumport Service" in `<configDir>/applications.d` and an "allow" rule
// for it. ufw answers only to root; for anyone else the profile stands for the rule, which is added
// and deleted together with it.
class UfwBackend : public FirewallBackend {
public:
    UfwBackend(QString configDir, UfwRunner run);

    // Whether ufw is enabled according to `<configDir>/ufw.conf` (readable by everyone).
    static bool Active(const QString& configDir);
    // Runs the program at `program` and waits for it.
    static UfwRunner ProcessRunner(const QString& program);
    QString ProfilePath() const;

    QString Name() const override;
    FirewallOutcome Query(uint16_t httpPort, bool& enabled) override;
    FirewallOutcome Add(uint16_t httpPort) override;
    FirewallOutcome Remove() override;

private:
    FirewallOutcome Run(const QStringList& arguments, UfwRun& run);

    QString configDir_;
    UfwRunner run_;
};
