#pragma once

namespace ardevo {

// Makes the guide readable by a screen reader. Graphics items have no
// accessibility of their own in Qt, so the stage speaks for them: the window
// is a frame named after the page's title (Stage::pageTitle); its children
// are what the stage shows in reading order (render/readingorder.h): the
// page's words as text (headings as headings, a safety line said with its
// warning), pictures by their words, the controls as buttons named by their
// label with what they say below it as description, the fields laid over
// the stage as Qt's own editable texts, and what the stage last announced
// as a notification. A new page title, a control taking the focus and an
// announcement are told as they happen. Called once, before the first
// window is shown.
void installAccessibility();

} // namespace ardevo
