#pragma once
// The machine's memory status: total and available physical memory in bytes and the memory
// load in percent. Read from the kernel's meminfo text; when that cannot be read, from
// sysinfo(2).

#include <QString>
#include <QtGlobal>
#include <optional>

struct MemoryStatus {
    quint64 totalPhys = 0;      // bytes
    quint64 availablePhys = 0;  // bytes
    int memoryLoad = 0;         // percent of the physical memory in use, 0..100
};

namespace SystemInfo {

// Parses a meminfo text ("Name:   value kB" lines). Available memory is MemAvailable, or
// MemFree + Buffers + Cached on kernels without it. Nothing when MemTotal is missing or zero.
std::optional<MemoryStatus> parseMeminfo(const QByteArray& text);

// The status from the given meminfo file, or from sysinfo(2) when the file cannot be read or
// parsed.
MemoryStatus memoryStatus(const QString& meminfoPath = QStringLiteral("/proc/meminfo"));

// round(100 × (total − available) / total), 0 for a zero total.
int memoryLoad(quint64 total, quint64 available);

}  // namespace SystemInfo
