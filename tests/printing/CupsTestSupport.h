#pragma once
// What the tests of the private print server share.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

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
