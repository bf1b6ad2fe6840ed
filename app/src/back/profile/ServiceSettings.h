#pragma once

#include <QString>
#include <QStringList>

// Where and how long the program talks to the maker's web service. Each value
// is a setting with a build default (see CMakeLists.txt: the project runs no
// service, so there is no candidate address by default); start-up or tests
// change them before the first request. Any thread may read them.
namespace ServiceSettings {

// The folder of the service that holds the probe and every document.
QString servicePath();
// The base address on each host: the host (scheme, name and port, as in
// "http://example.com") followed by servicePath().
QStringList baseAddresses(const QStringList& hosts);

// Candidate base addresses, each ending with "/", probed at the same time.
// The build setting names hosts only; setHosts does the same at run time,
// setCandidates takes whole base addresses.
QStringList candidates();
void setHosts(const QStringList& hosts);
void setCandidates(const QStringList& bases);

// Time limit of one address probe, ms (10,000 by default).
int probeTimeoutMs();
void setProbeTimeoutMs(int ms);

// Time limit and size limit of one download.
int downloadTimeoutMs();
void setDownloadTimeoutMs(int ms);
qint64 downloadMaxBytes();
void setDownloadMaxBytes(qint64 bytes);

} // namespace ServiceSettings
