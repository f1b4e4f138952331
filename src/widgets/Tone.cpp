/*
 * Maps each Tone to a Theme colour in three forms. The plain form is for dots and fills. The text
 * and mark forms change only the three accents, and the neutral tones fall back to toneColor.
 */
#include "widgets/Tone.h"

#include "widgets/Theme.h"

namespace larkfold {

QColor toneColor(Tone tone)
{
    switch (tone) {
    case Tone::green:
        return Theme::green();
    case Tone::amber:
        return Theme::amber();
    case Tone::red:
        return Theme::red();
    case Tone::label:
        return Theme::labelColor();
    case Tone::secondary:
        return Theme::secondaryLabelColor();
    case Tone::tertiary:
        return Theme::tertiaryLabelColor();
    }
    // Reached only for a value outside the enum's named cases.
    return Theme::labelColor();
}

namespace {

// An accent in the form `green`, `amber` and `red` give; any other tone as toneColor gives it.
QColor accentAs(Tone tone, QColor (*green)(), QColor (*amber)(), QColor (*red)())
{
    switch (tone) {
    case Tone::green:
        return green();
    case Tone::amber:
        return amber();
    case Tone::red:
        return red();
    case Tone::label:
    case Tone::secondary:
    case Tone::tertiary:
        break;
    }
    // The neutral tones take the same colour in every form.
    return toneColor(tone);
}

} // namespace

QColor toneTextColor(Tone tone)
{
    return accentAs(tone, &Theme::greenText, &Theme::amberText, &Theme::redText);
}

QColor toneMarkColor(Tone tone)
{
    return accentAs(tone, &Theme::greenMark, &Theme::amberMark, &Theme::redMark);
}

} // namespace larkfold
