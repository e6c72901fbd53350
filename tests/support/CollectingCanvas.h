#pragma once
// A graphics sink for tests: it keeps every element handed to it.

#include "base/GraphicsOpe.h"

#include <memory>
#include <vector>

// Keeps the elements handed over when something paints (recording false) or prints.
class CollectingCanvas : public I_GraphicsCanvas {
public:
    explicit CollectingCanvas(bool recording = true) : m_recording(recording) {}
    bool isRecording() override { return m_recording; }
    void addElement(std::unique_ptr<TGraphicsElement> element) override { elements.push_back(std::move(element)); }
    void pushClipArea(const TFloatRect&) override {}
    void popClipArea() override {}
    qint32 getTag() override { return 0; }
    void setTag(qint32) override {}
    std::vector<std::unique_ptr<TGraphicsElement>> elements;

private:
    bool m_recording;
};
