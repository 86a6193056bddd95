// The controls that only show: bevel, lamp, picture, and the read-only text viewer.
#include <cstdint>
#include <vector>

#include "ui/controls.h"
#include "ui/win32/adapters/adapter.h"
#include "ui/win32/form_window.h"
#include "ui/win32/wide.h"

namespace ui::win32 {

namespace {

constexpr const wchar_t* kBevelClass = L"TolvanerBevel";
constexpr const wchar_t* kShapeClass = L"TolvanerShape";
constexpr const wchar_t* kImageClass = L"TolvanerImage";

// The drawn controls (bevel, lamp, picture) find their adapter through the window's user data.
template <typename Drawn>
LRESULT CALLBACK DrawnProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* adapter = reinterpret_cast<Drawn*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_PAINT && adapter != nullptr) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    adapter->Paint(dc);
    EndPaint(hwnd, &paint);
    return 0;
  }
  if (message == WM_NCHITTEST) {
    return HTTRANSPARENT;  // clicks go to what lies beneath, as on a plain picture
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

class BevelAdapter final : public Adapter {
 public:
  BevelAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    Create(kBevelClass, 0);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  // A lowered box: shadow above and left, light below and right.
  void Paint(HDC dc) {
    RECT area{};
    GetClientRect(hwnd_, &area);
    DrawEdge(dc, &area, BDR_SUNKENOUTER, BF_RECT);
  }

 private:
  bool HasText() const override { return false; }
  void ShowOwn(ui::Aspects /*what*/) override {}
};

class ShapeAdapter final : public Adapter {
 public:
  ShapeAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    Create(kShapeClass, 0);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  // A filled rectangle with a black outline one layout pixel wide, so the lamp keeps its look
  // at every scale.
  void Paint(HDC dc) {
    RECT area{};
    GetClientRect(hwnd_, &area);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    const int outline = window_.Scaled(1);
    InflateRect(&area, -outline, -outline);
    HBRUSH brush = CreateSolidBrush(ToColorRef(brush_));
    FillRect(dc, &area, brush);
    DeleteObject(brush);
  }

 private:
  bool HasText() const override { return false; }

  void ShowOwn(ui::Aspects what) override {
    const ui::Color brush = static_cast<ui::Shape&>(control_).BrushColor();
    if ((what & ui::Aspect::Brush) != 0 && brush != brush_) {
      brush_ = brush;
      InvalidateRect(hwnd_, nullptr, FALSE);
    }
  }

  ui::Color brush_ = 0;
};

class ImageAdapter final : public Adapter {
 public:
  ImageAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    Create(kImageClass, 0);
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  // The picture at its own size, scaled to the screen as the layout is, from the top-left
  // corner; the window clips it.
  void Paint(HDC dc) {
    if (width_ == 0 || height_ == 0) {
      return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    const int width = window_.Scaled(width_);
    const int height = window_.Scaled(height_);
    if (width == width_ && height == height_) {
      SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(width_), static_cast<DWORD>(height_), 0, 0, 0,
                        static_cast<UINT>(height_), bits_.data(), &info, DIB_RGB_COLORS);
      return;
    }
    // Averaged, not repeated pixels: smooth at one and a half times as at two.
    SetStretchBltMode(dc, HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchDIBits(dc, 0, 0, width, height, 0, 0, width_, height_, bits_.data(), &info,
                  DIB_RGB_COLORS, SRCCOPY);
  }

 private:
  bool HasText() const override { return false; }

  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Picture) == 0) {
      return;
    }
    const auto& model = static_cast<ui::Image&>(control_);
    width_ = model.PictureWidth();
    height_ = model.PictureHeight();
    // The system's rows are blue, green, red, each padded to four bytes.
    const int stride = (width_ * 3 + 3) & ~3;
    bits_.assign(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_), 0);
    const auto& rgb = model.Pixels();
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const auto from = static_cast<std::size_t>((y * width_ + x) * 3);
        const auto to = static_cast<std::size_t>(y * stride + x * 3);
        if (from + 2 < rgb.size()) {
          bits_[to] = rgb[from + 2];
          bits_[to + 1] = rgb[from + 1];
          bits_[to + 2] = rgb[from];
        }
      }
    }
    InvalidateRect(hwnd_, nullptr, FALSE);
  }

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> bits_;
};

class RichEditAdapter final : public Adapter {
 public:
  RichEditAdapter(FormWindow& window, ui::Control& control) : Adapter(window, control) {
    Create(L"EDIT", ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
           WS_EX_CLIENTEDGE);
  }

 private:
  HBRUSH Colour(HDC dc) override {
    Adapter::Colour(dc);
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }

  void ShowOwn(ui::Aspects what) override {
    if ((what & ui::Aspect::Text) != 0) {
      SetWindowTextW(hwnd_, WidenLines(static_cast<ui::RichEdit&>(control_).Text()).c_str());
    }
  }
};

}  // namespace

void RegisterDrawnClasses(HINSTANCE instance) {
  WNDCLASSEXW drawn{};
  drawn.cbSize = sizeof drawn;
  drawn.hInstance = instance;
  drawn.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  drawn.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  drawn.lpfnWndProc = DrawnProc<BevelAdapter>;
  drawn.lpszClassName = kBevelClass;
  RegisterClassExW(&drawn);
  drawn.lpfnWndProc = DrawnProc<ShapeAdapter>;
  drawn.lpszClassName = kShapeClass;
  RegisterClassExW(&drawn);
  drawn.lpfnWndProc = DrawnProc<ImageAdapter>;
  drawn.lpszClassName = kImageClass;
  RegisterClassExW(&drawn);
}

std::unique_ptr<Adapter> MakeBevel(FormWindow& window, ui::Control& control) {
  return std::make_unique<BevelAdapter>(window, control);
}

std::unique_ptr<Adapter> MakeShape(FormWindow& window, ui::Control& control) {
  return std::make_unique<ShapeAdapter>(window, control);
}

std::unique_ptr<Adapter> MakeImage(FormWindow& window, ui::Control& control) {
  return std::make_unique<ImageAdapter>(window, control);
}

std::unique_ptr<Adapter> MakeRichEdit(FormWindow& window, ui::Control& control) {
  return std::make_unique<RichEditAdapter>(window, control);
}

}  // namespace ui::win32
