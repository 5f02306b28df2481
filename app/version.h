#pragma once

// The program's names and version. The organisation and application names
// decide where the settings store and the log folder are; the version and the
// build appear in the version text, the start line, the splash and the crash
// mail subject.
namespace Korvalite {

constexpr const char OrganisationName[] = "Tessarwind";
constexpr const char OrganisationDomain[] = "tessarwind.com";
constexpr const char ApplicationName[] = "Korvalite";
constexpr const char Version[] = "2.0.1";
// A build text may carry a range ("5321:5400") or a local-change mark ("5321M");
// buildNumber() reads the number out of it.
constexpr const char Build[] = "5321";

// The maker's mailbox for crash reports and logs.
constexpr const char CrashReportMailbox[] = "crashlog@tessarwind.com";

} // namespace Korvalite
