#include "platform/SystemInfo.h"

#include <QFile>
#include <sys/sysinfo.h>

namespace SystemInfo {

int memoryLoad(quint64 total, quint64 available)
{
    if (total == 0)
        return 0;
    const quint64 used = available >= total ? 0 : total - available;
    // Exact rounding half up without floating point; used ≤ total, so 200 × used fits for any
    // real memory size.
    return int((used * 200 + total) / (total * 2));
}

std::optional<MemoryStatus> parseMeminfo(const QByteArray& text)
{
    std::optional<quint64> total, available, freeMem, buffers, cached;
    for (const QByteArray& rawLine : text.split('\n')) {
        const int colon = rawLine.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = rawLine.left(colon).trimmed();
        QByteArray rest = rawLine.mid(colon + 1).simplified();
        quint64 factor = 1;
        if (rest.endsWith(" kB")) {
            rest.chop(3);
            factor = 1024;
        }
        bool ok = false;
        const quint64 value = rest.toULongLong(&ok);
        if (!ok || value > (~quint64(0)) / factor)
            continue;
        const quint64 bytes = value * factor;
        if (name == "MemTotal")
            total = bytes;
        else if (name == "MemAvailable")
            available = bytes;
        else if (name == "MemFree")
            freeMem = bytes;
        else if (name == "Buffers")
            buffers = bytes;
        else if (name == "Cached")
            cached = bytes;
    }
    if (!total || *total == 0)
        return std::nullopt;
    MemoryStatus status;
    status.totalPhys = *total;
    if (available)
        status.availablePhys = *available;
    else
        status.availablePhys = freeMem.value_or(0) + buffers.value_or(0) + cached.value_or(0);
    status.availablePhys = std::min(status.availablePhys, status.totalPhys);
    status.memoryLoad = memoryLoad(status.totalPhys, status.availablePhys);
    return status;
}

MemoryStatus memoryStatus(const QString& meminfoPath)
{
    QFile file(meminfoPath);
    if (file.open(QIODevice::ReadOnly)) {
        // The kernel's file reports size 0: read it to its end.
        if (const auto status = parseMeminfo(file.readAll()))
            return *status;
    }
    MemoryStatus status;
    struct sysinfo info {};
    if (sysinfo(&info) == 0) {
        const quint64 unit = info.mem_unit ? info.mem_unit : 1;
        status.totalPhys = quint64(info.totalram) * unit;
        status.availablePhys = std::min(status.totalPhys, (quint64(info.freeram) + quint64(info.bufferram)) * unit);
        status.memoryLoad = memoryLoad(status.totalPhys, status.availablePhys);
    }
    return status;
}

}  // namespace SystemInfo
