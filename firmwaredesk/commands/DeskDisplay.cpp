/*
 * Keeps one DeskIndicators copy and sends the whole of it to the view after every change. The step
 * calls and progress also let the platform process pending window messages; the gauge-only calls
 * do not. Message boxes go through the platform's tell with a fixed caption and icon for each
 * kind. fail hides the indicators, tells the error and gives false, so a command can end with
 * `return display_.fail(...)`.
 */
#include "DeskDisplay.h"

#include "DeskTexts.h"
#include "core/ui/Prompter.h"

namespace kkm {

DeskDisplay::DeskDisplay(const Platform& platform, DeskView& view)
    : platform_(platform), view_(view) {}

void DeskDisplay::changed() {
    view_.showIndicators(ind_);
}

void DeskDisplay::processEvents() {
    platform_.processEvents();
}

void DeskDisplay::pause(int ms) {
    // Long pauses (up to seven seconds while the block opens) keep the window painting.
    platform_.pause(ms);
}

void DeskDisplay::beginStep(const QString& text) {
    // The colour goes back to black so a red or green result left by the previous command does not
    // tint the new step.
    ind_.statColor = StatColor::Black;
    ind_.gaugePos = 0;
    ind_.gaugeVisible = true;
    ind_.statVisible = true;
    ind_.statText = text;
    changed();
    processEvents();
}

void DeskDisplay::setStep(const QString& text) {
    ind_.statText = text;
    changed();
    processEvents();
}

void DeskDisplay::restartStep(const QString& text) {
    ind_.gaugePos = 0;
    setStep(text);
}

void DeskDisplay::showStep(const QString& text) {
    ind_.statVisible = true;
    setStep(text);
}

void DeskDisplay::setGauge(int min, int max, int pos) {
    ind_.gaugeMin = min;
    ind_.gaugeMax = max;
    ind_.gaugePos = pos;
    changed();
}

void DeskDisplay::showGauge(int min, int max, int pos) {
    ind_.gaugeVisible = true;
    setGauge(min, max, pos);
}

void DeskDisplay::resetGauge() {
    ind_.gaugePos = 0;
    changed();
}

void DeskDisplay::advanceGauge() {
    // There is no check against gaugeMax; the caller sets a range that matches the number of
    // blocks it advances through.
    ++ind_.gaugePos;
    changed();
}

void DeskDisplay::hideGauge() {
    ind_.gaugeVisible = false;
    changed();
}

void DeskDisplay::hideBoth() {
    ind_.gaugeVisible = false;
    ind_.statVisible = false;
    changed();
}

void DeskDisplay::clearText() {
    ind_.statText.clear();
    changed();
}

void DeskDisplay::showResult(const QString& text, StatColor color) {
    ind_.statText = text;
    ind_.statColor = color;
    ind_.statVisible = true;
    changed();
}

void DeskDisplay::showVerdict(bool different, bool unsure) {
    // unsure takes precedence over different: with unsure true and different false the label still
    // reads Different plus Unsure, in red.
    if (unsure)
        showResult(desk_text::Different + QLatin1Char(' ') + desk_text::Unsure, StatColor::Red);
    else
        showResult(different ? desk_text::Different : desk_text::Equal,
                   different ? StatColor::Red : StatColor::Green);
}

void DeskDisplay::progress(int min, int max, int pos) {
    ind_.gaugeMin = min;
    ind_.gaugeMax = max;
    ind_.gaugePos = pos;
    changed();
    processEvents();
}

void DeskDisplay::error(const QString& text) {
    platform_.tell(caption::Error, text, MessageIcon::Error);
}

void DeskDisplay::info(const QString& text) {
    platform_.tell(caption::Information, text, MessageIcon::Information);
}

void DeskDisplay::warning(const QString& text) {
    platform_.tell(caption::Warning, text, MessageIcon::Warning);
}

bool DeskDisplay::fail(const QString& text) {
    // With empty text only the indicators are hidden, for a failure whose box has already been
    // shown.
    hideBoth();
    if (!text.isEmpty())
        error(text);
    return false;
}

} // namespace kkm
