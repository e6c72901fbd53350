#pragma once
// What the tests of the private print server share.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QString>
#include <QThread>

#include <algorithm>

#include <cups/cups.h>

#define REQUIRE_CUPS()                                                                          \
    if (qEnvironmentVariableIsEmpty("CUPS_SERVER"))                                             \
        GTEST_SKIP() << "CUPS_SERVER is not set: the private print server of tests/print-server.sh is not running"

// An attribute of a job as the server keeps it.
inline QString jobAttribute(int jobId, const char* name)
{
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = QByteArray("ipp://localhost/jobs/") + QByteArray::number(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
    QString value;
    if (response) {
        if (ipp_attribute_t* attr = ippFindAttribute(response, name, IPP_TAG_ZERO)) {
            char buffer[1024];
            ippAttributeString(attr, buffer, sizeof buffer);
            value = QString::fromUtf8(buffer);
        }
        ippDelete(response);
    }
    return value;
}

// The highest job id the server has given so far, over all its queues (0 for none). A job
// sent after this is asked has a higher id; the print device's own last id may come from
// another print system of an earlier test.
inline int lastServerJobId()
{
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    int last = 0;
    for (int i = 0; i < count; ++i)
        last = std::max(last, jobs[i].id);
    cupsFreeJobs(count, jobs);
    return last;
}

// Waits (at most two minutes) until the server has finished a job and returns its state:
// "completed", "aborted" or "canceled", or the last state seen when the time ran out.
inline QString waitForJobEnd(int jobId)
{
    QString state;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 120000) {
        state = jobAttribute(jobId, "job-state");
        if (state == QStringLiteral("completed") || state == QStringLiteral("aborted")
            || state == QStringLiteral("canceled"))
            break;
        QThread::msleep(100);
    }
    return state;
}

// The PDF the cups-pdf queue of the print server wrote for a finished job, or an empty
// string. cups-pdf names it "job_<id>-<title>.pdf"; other tests' jobs may share the folder.
inline QString cupsPdfOfJob(int jobId)
{
    const QDir out(qEnvironmentVariable("VREL_CUPS_PDF_OUT"));
    const QStringList files = out.entryList({QStringLiteral("job_%1-*.pdf").arg(jobId)}, QDir::Files);
    return files.size() == 1 ? out.filePath(files.first()) : QString();
}
