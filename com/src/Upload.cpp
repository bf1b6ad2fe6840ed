// The framing shared by every upload form: the announcement "~M28" and the
// closing "~M29" with their replies.
#include "com/Com.h"
#include "com/FileHandle.h"
#include "UploadProgress.h"

namespace com {

void Com::logf(const char* prefix, const char* pattern, const char* extra)
{
    if (!logging() || !prefix)
        return;
    std::string out;
    bool usedPrefix = false;
    for (const char* p = pattern; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += usedPrefix ? (extra ? extra : "") : prefix;
            usedPrefix = true;
            ++p;
        } else {
            out += *p;
        }
    }
    com_log(out.c_str());
}

int Com::uploadOpening(FileHandle& file, long long& size, const std::string& printerPath,
                       int timeout, const char* prefix)
{
    clearCancel();
    if (!file.open()) {
        logf(prefix, "%s: open file failed");
        return COM_FILE;
    }
    size = file.get_file_size();
    if (size < 0) {
        logf(prefix, "%s: get file size failed");
        return COM_FILE;
    }
    const std::string line = "~M28 " + std::to_string(size) + " " + printerPath + "\r\n";
    // The printer reads a command into a line of 128 bytes: a longer
    // announcement would be cut, so the file is refused before any byte goes.
    if (int(line.size()) > kCommandLineMax) {
        logf(prefix, "%s: M28 line too long");
        return COM_INVALID_ARGS;
    }
    int written = 0;
    int rc = com_write(line.data(), int(line.size()), written, timeout);
    if (rc != COM_OK) {
        logf(prefix, "%s: send M28 failed");
        return rc;
    }
    std::string reply;
    if ((rc = readReplyLine(reply, timeout)) != COM_OK) {
        logf(prefix, "%s: recv M28 failed");
        return rc;
    }
    if (reply != "CMD M28 Received.") {
        logf(prefix, "%s: recv invalid M28 response");
        return discardAndFail();
    }
    if ((rc = readReplyLine(reply, timeout)) != COM_OK) {
        logf(prefix, "%s: recv 'Writing to file' or 'open failed' failed");
        return rc;
    }
    if (reply.compare(0, 16, "Writing to file:") == 0)
        return readOk(timeout);
    if (reply == "out of space") {
        logf(prefix, "%s: out of space");
        std::string ok;
        rc = readReplyLine(ok, timeout);
        if (rc == COM_OK && ok != "ok")
            com_clear_buffer(1000);
        return COM_NO_SPACE;
    }
    logf(prefix, "%s: cmd failure");
    return discardAndFail();
}

int Com::uploadClosing(UploadForm form, int s, const std::string& extra, int timeout)
{
    sleepMs(m_closePauseMs);
    const bool packets = form == UploadForm::Packets;
    // The stream form never passes the extra text.
    const std::string line =
        extra.empty() || form == UploadForm::Stream ? "~M29\r\n" : "~M29 " + extra + "\r\n";
    // A cancelled upload gives the printer longer to answer; USB always gets
    // ten seconds more for the printer to finish writing.
    int firstLine = timeout;
    if (form == UploadForm::Usb)
        firstLine += 10000;
    else if (cancelled())
        firstLine += packets ? 3000 : 4000;
    auto either = [s](int rc) { return s ? s : rc; };

    int written = 0;
    int rc = com_write(line.data(), int(line.size()), written, timeout);
    if (rc != COM_OK)
        return packets ? rc : either(rc);
    std::string reply;
    if ((rc = readReplyLine(reply, firstLine)) != COM_OK)
        return packets ? rc : either(rc);
    if (reply != "CMD M29 Received.") {
        discardAndFail();
        return either(COM_CMD_FAILED);
    }
    if ((rc = readReplyLine(reply, timeout)) != COM_OK)
        return form == UploadForm::Usb ? rc : either(rc);
    if (reply != "Done saving file.") {
        discardAndFail();
        return either(COM_CMD_FAILED);
    }
    if ((rc = readReplyLine(reply, timeout)) != COM_OK)
        return either(rc);
    if (reply != "ok") {
        discardAndFail();
        return either(COM_CMD_FAILED);
    }
    return s;
}

} // namespace com
