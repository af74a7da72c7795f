// The picture list of the settings with thousands of pictures, through the real
// dialog widgets: filling it, and one more entry. Needs a display (run under
// scripts/with-xvfb); without one the cases say so and measure nothing.
#include <benchmark/benchmark.h>
#include "platform/ui.h"

#include <string>

namespace {

constexpr int32_t k_list = 40;
const ui_control_template k_controls[] = {
    {ui_list_box, k_list, "", 4, 4, 200, 120, ui_style_notify | ui_style_vscroll | ui_style_border},
};
const ui_dialog_template k_dialog = {"List", "MS Sans Serif", 8, 210, 130, ui_dialog_plain, k_controls, 1};

std::intptr_t quiet_procedure(ui_dialog, uint32_t, std::uintptr_t, std::intptr_t) { return 0; }

// A shown dialog with the list, or 0 without a display.
ui_dialog shown_dialog()
{
    ui_set_headless(false);
    if (!ui_available()) return 0;
    const ui_dialog d = ui_create_dialog(&k_dialog, quiet_procedure, 0, 0);
    if (d) ui_show(d);
    for (int i = 0; i < 20; ++i) ui_pump();
    return d;
}

void fill(ui_dialog d, int64_t count)
{
    ui_list_reset(d, k_list);
    for (int64_t i = 0; i < count; ++i) {
        const std::string name = "/home/user/Pictures/holiday/IMG_" + std::to_string(10000 + i) + ".jpg";
        ui_list_add(d, k_list, name.c_str());
    }
}

}  // namespace

// The whole list, as opening the dialog (or removing an entry) fills it.
static void picture_list_fill(benchmark::State& state)
{
    const ui_dialog d = shown_dialog();
    if (!d) {
        state.SkipWithError("no display");
        return;
    }
    for (auto _ : state) {
        fill(d, state.range(0));
        ui_pump();
    }
    ui_destroy(d);
}
BENCHMARK(picture_list_fill)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// One more picture at the end of a list of that many, as Add Picture does.
static void picture_list_add_one(benchmark::State& state)
{
    const ui_dialog d = shown_dialog();
    if (!d) {
        state.SkipWithError("no display");
        return;
    }
    fill(d, state.range(0));
    int64_t n = 0;
    for (auto _ : state) {
        ui_list_add(d, k_list, "/home/user/Pictures/holiday/one more.jpg");
        if (state.range(1)) ui_pump();
        if (++n == 1000) {
            state.PauseTiming();
            fill(d, state.range(0));
            n = 0;
            state.ResumeTiming();
        }
    }
    ui_destroy(d);
}
BENCHMARK(picture_list_add_one)->Args({10000, 0})->Args({10000, 1})->Unit(benchmark::kMicrosecond);
