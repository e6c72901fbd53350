#pragma once
// The display list of printing and preview: graphics elements (millimetres) kept in the order
// they were added, with clip-area records, replayed any number of times onto any canvas at
// its own resolution.
//
// Replaying a band of a page: to get exactly the pixels of a whole-page replay, replay with a
// zero offset onto a band canvas whose origin is minus the band's top-left corner and whose
// base clip is the band, with the band (page pixels) as visible rectangle. A millimetre offset
// moves the page too, but it is rounded together with each position, so edges may move by a
// pixel against the whole-page replay.

#include "base/GraphicsOpe.h"

#include <memory>
#include <optional>
#include <vector>

class TRecorderContext;

// One record of the display list.
class TRecorderElement {
public:
    virtual ~TRecorderElement() = default;
    virtual void playOn(TRecorderContext& context) = 0;
};

class TGraphicsRecord : public TRecorderElement {
public:
    TGraphicsRecord(std::unique_ptr<TGraphicsElement> element, qint32 tag) : element(std::move(element)), tag(tag) {}
    // Draws the element unless its device box lies wholly outside the visible rectangle.
    void playOn(TRecorderContext& context) override;
    qint32 getTag() const { return tag; }

private:
    std::unique_ptr<TGraphicsElement> element;
    qint32 tag;
};

class TPushClipRecord : public TRecorderElement {
public:
    explicit TPushClipRecord(const TFloatRect& rect) : rect(rect) {}
    void playOn(TRecorderContext& context) override;

private:
    TFloatRect rect;
};

class TPopClipRecord : public TRecorderElement {
public:
    void playOn(TRecorderContext& context) override;
};

// The context of one replay: positions get the offset (mm) added before they are scaled.
class TRecorderContext : public TAbstractGraphicsContext {
public:
    TRecorderContext(Canvas& canvas, const TFloatPoint& resolution, const TFloatPoint& offset,
                     const std::optional<TRect>& visible);
    qint32 toDeviceX(float x) override;
    qint32 toDeviceY(float y) override;

private:
    TFloatPoint offset;
};

class I_GraphicsRecorder {
public:
    virtual ~I_GraphicsRecorder() = default;
    // Replays every record.
    virtual void playOn(Canvas& canvas, const TFloatPoint& resolution, const std::optional<TRect>& visible,
                        const TFloatPoint& offset) = 0;
    // A negative tag replays every record; a tag of 0 or more replays only the elements
    // recorded with that tag and no clip records.
    virtual void playTagOn(qint32 tag, Canvas& canvas, const TFloatPoint& offset, const TFloatPoint& resolution,
                           const std::optional<TRect>& visible) = 0;
};

class TGraphicsRecorder : public I_GraphicsCanvas, public I_GraphicsRecorder {
public:
    TGraphicsRecorder() = default;
    ~TGraphicsRecorder() override;

    bool isRecording() override { return true; }
    void addElement(std::unique_ptr<TGraphicsElement> element) override;
    void pushClipArea(const TFloatRect& rect) override;
    void popClipArea() override;
    qint32 getTag() override { return tag; }
    void setTag(qint32 value) override { tag = value; }

    void playOn(Canvas& canvas, const TFloatPoint& resolution, const std::optional<TRect>& visible,
                const TFloatPoint& offset) override;
    // Exceptions of elements reach the caller, and the records stay. A walk that ends with
    // clip areas still pushed raises EGraphicsOpeException "ClipStack not Empty" (the canvas
    // is back to no clip region); a pop without a push raises "ClipStack empty".
    void playTagOn(qint32 tag, Canvas& canvas, const TFloatPoint& offset, const TFloatPoint& resolution,
                   const std::optional<TRect>& visible) override;

    int recordCount() const { return int(records.size()); }

private:
    // A flat list: freeing a long recording never recurses.
    std::vector<std::unique_ptr<TRecorderElement>> records;
    qint32 tag = 0;
};
