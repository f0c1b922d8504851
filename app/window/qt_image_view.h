// The Qt widget of an image view: it mirrors the TImage32's position and size
// and copies its composed buffer to the screen without converting it.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/common/image32.h"

namespace app {

class TImage32Widget : public QWidget {
    Q_OBJECT
public:
    TImage32Widget(TImage32& view, QWidget* parent);
    ~TImage32Widget() override;

    TImage32& View() { return view_; }

    // Receives the error display's text when composing the view fails (for
    // example when its buffer cannot be allocated); reported once until a
    // later paint succeeds. Called after the paint, never inside it.
    std::function<void(const std::string&)> OnPaintError;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void FollowBounds();

    TImage32& view_;
    bool paint_failed_ = false;
};

}  // namespace app
