/*
 * Draws labels, table headers, button captions and alert boxes with the text passed through the
 * fallback drawing calls, and supplies the caret for text editors. Label, header and button
 * drawing keep nothing between calls. Alerts do: createAlertWindow stores the message in the
 * window's properties, and drawAlertBox reads it back at paint time to rebuild the text. That
 * first rebuild also stores the layout's width there, which later paints reuse.
 */
#include "text/TextLookAndFeel.h"
#include "text/FontFallback.h"
#include "text/RestingCaret.h"
#include "text/ShapedText.h"
#include "text/TextDrawing.h"

namespace
{
// Where the alert's message waits for drawAlertBox (JUCE keeps it private in the window).
const juce::Identifier alertMessage("vellomarchAlertMessage");
// The width JUCE laid the alert's text out to, before any fallback layout replaced it.
const juce::Identifier alertTextWidth("vellomarchAlertTextWidth");
}

// The bodies below are LookAndFeel_V2's, with the text call swapped for the fallback one,
// which makes the same call when the font has every character.

void TextLookAndFeel::drawLabel(juce::Graphics& g, juce::Label& label)
{
    g.fillAll(label.findColour(juce::Label::backgroundColourId));

    // While the label is being edited its text is skipped, since the editor on top shows it;
    // background and outline are still painted.
    if (! label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const juce::Font font(getLabelFont(label));

        g.setColour(label.findColour(juce::Label::textColourId).withMultipliedAlpha(alpha));
        g.setFont(font);

        const auto textArea = getLabelBorderSize(label).subtractedFrom(label.getLocalBounds());
        // As many whole lines as fit: an area 40 high with a font of height 15 gives 2. An area
        // lower than the font still gets one line.
        drawFittedTextWithFallback(g, label.getText(), textArea, label.getJustificationType(),
                                   juce::jmax(1, (int) ((float) textArea.getHeight() / font.getHeight())),
                                   label.getMinimumHorizontalScale());

        // Set again after the text, because the drawRect at the end uses the current colour.
        g.setColour(label.findColour(juce::Label::outlineColourId).withMultipliedAlpha(alpha));
    }
    else if (label.isEnabled())
    {
        g.setColour(label.findColour(juce::Label::outlineColourId));
    }

    g.drawRect(label.getLocalBounds());
}

void TextLookAndFeel::drawTableHeaderColumn(juce::Graphics& g, juce::TableHeaderComponent& header,
                                            const juce::String& columnName, int, int width, int height,
                                            bool isMouseOver, bool isMouseDown, int columnFlags)
{
    const auto highlightColour = header.findColour(juce::TableHeaderComponent::highlightColourId);

    // A press wins over hovering, which gets the same colour at 62.5% of its alpha.
    if (isMouseDown)
        g.fillAll(highlightColour);
    else if (isMouseOver)
        g.fillAll(highlightColour.withMultipliedAlpha(0.625f));

    juce::Rectangle<int> area(width, height);
    area.reduce(4, 0);

    if ((columnFlags & (juce::TableHeaderComponent::sortedForwards | juce::TableHeaderComponent::sortedBackwards)) != 0)
    {
        juce::Path sortArrow;
        // y grows downwards, so the apex at -0.8 points up for a forwards sort and the one at 0.8
        // points down.
        sortArrow.addTriangle(0.0f, 0.0f,
                              0.5f, (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0 ? -0.8f : 0.8f,
                              1.0f, 0.0f);
        g.setColour(juce::Colour(0x99000000));
        // removeFromRight also shrinks area, so the arrow must come before the title. In a 200 by
        // 24 header the arrow takes 12 of the 192 pixels and the title keeps 180.
        g.fillPath(sortArrow, sortArrow.getTransformToScaleToFit(area.removeFromRight(height / 2).reduced(2).toFloat(), true));
    }

    g.setColour(header.findColour(juce::TableHeaderComponent::textColourId));
    g.setFont(juce::Font((float) height * 0.5f, juce::Font::bold));
    drawFittedTextWithFallback(g, columnName, area, juce::Justification::centredLeft, 1);
}

void TextLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const juce::Font font(getTextButtonFont(button, button.getHeight()));
    g.setFont(font);
    g.setColour(button.findColour(button.getToggleState() ? juce::TextButton::textColourOnId
                                                          : juce::TextButton::textColourOffId)
                    .withMultipliedAlpha(button.isEnabled() ? 1.0f : 0.5f));

    const int yIndent = juce::jmin(4, button.proportionOfHeight(0.3f));
    const int cornerSize = juce::jmin(button.getHeight(), button.getWidth()) / 2;

    const int fontHeight = juce::roundToInt(font.getHeight() * 0.6f);
    // A side joined to another button gets a smaller indent. For a 100 by 24 button with a font of
    // height 15, cornerSize is 12 and fontHeight 9: a free side is indented 8, a joined one 5.
    const int leftIndent = juce::jmin(fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin(fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;

    // On a very narrow button the indents can use up the whole width; then no text is drawn.
    if (textWidth > 0)
        drawFittedTextWithFallback(g, button.getButtonText(),
                                   { leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2 },
                                   juce::Justification::centred, 2);
}

juce::AlertWindow* TextLookAndFeel::createAlertWindow(const juce::String& title, const juce::String& message,
                                                      const juce::String& button1, const juce::String& button2,
                                                      const juce::String& button3, juce::MessageBoxIconType iconType,
                                                      int numButtons, juce::Component* associatedComponent)
{
    auto* alert = LookAndFeel_V4::createAlertWindow(title, message, button1, button2, button3, iconType, numButtons,
                                                    associatedComponent);
    alert->getProperties().set(alertMessage, message);
    return alert;
}

void TextLookAndFeel::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                                   juce::TextLayout& textLayout)
{
    // The same text AlertWindow lays out, in fonts that have its characters, laid out again
    // at the width JUCE chose when the original had missing glyphs.
    juce::AttributedString text;
    text.append(alert.getName(), getAlertWindowTitleFont());
    const auto message = alert.getProperties()[alertMessage].toString();
    if (message.isNotEmpty())
        text.append("\n\n" + message, getAlertWindowMessageFont());
    // Must follow the appends: it colours only the text already there.
    text.setColour(alert.findColour(juce::AlertWindow::textColourId));
    text.setJustification(alert.getAlertType() == juce::MessageBoxIconType::NoIcon ? juce::Justification::centredTop
                                                                                   : juce::Justification::topLeft);
    // Shaping is tested first and depends on the fallback switch. When neither test holds, JUCE's
    // layout is drawn untouched.
    const bool shaped = FontFallback::instance().isEnabled() && needsShaping(text.getText());
    if (shaped || needsFallbackFonts(text))
    {
        auto& properties = alert.getProperties();
        // Stored once only: textLayout is replaced below, so a later paint would read the new
        // layout's width, and balanced lines could get narrower with each repaint.
        if (! properties.contains(alertTextWidth))
            properties.set(alertTextWidth, textLayout.getWidth());
        const auto width = juce::jmax(1.0f, (float) properties[alertTextWidth]);
        if (shaped)
            layOutShaped(textLayout, text, width);
        else
            textLayout.createLayoutWithBalancedLineLengths(withFallbackFonts(text), width);
    }

    // The base class draws whatever textLayout now holds, so the new layout has to be in place
    // first.
    LookAndFeel_V4::drawAlertBox(g, alert, textArea, textLayout);
}

juce::CaretComponent* TextLookAndFeel::createCaretComponent(juce::Component* keyFocusOwner)
{
    // The caller owns the caret. With a null keyFocusOwner it counts as focused all the time.
    return new RestingCaret(keyFocusOwner);
}
