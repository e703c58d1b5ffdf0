// A one-line text input drawn by the engine: a platform-font Label showing the text typed so
// far, or, while that is empty, a placeholder in its own colour. As an IMEDelegate it takes
// the keyboard (attachWithIME opens it, detachWithIME or a typed newline closes it) and then
// receives typed UTF-8 and backspaces from the IMEDispatcher. A TextFieldDelegate may veto
// each of these steps and take over drawing.
//
// The delegate is not owned. The label's own string and text colour are the text field's
// display: set the text through setString, never through the Label directly. Main thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "2d/text/Label.h"
#include "2d/text/TextFieldDelegate.h"
#include "base/IMEDelegate.h"

namespace lyra {

class TextFieldTTF : public Label, public IMEDelegate
{
public:
    TextFieldTTF();
    ~TextFieldTTF() override;

    // Never null (autoreleased). The placeholder is set only when not empty.
    static TextFieldTTF* textFieldWithPlaceHolder(const std::string& placeholder, const Size& dimensions,
                                                  TextHAlignment alignment, const std::string& fontName,
                                                  float fontSize);
    static TextFieldTTF* textFieldWithPlaceHolder(const std::string& placeholder, const std::string& fontName,
                                                  float fontSize);
    // Horizontal alignment as given, vertically centred.
    bool initWithPlaceHolder(const std::string& placeholder, const Size& dimensions, TextHAlignment alignment,
                             const std::string& fontName, float fontSize);
    // Left and top aligned, no fixed box.
    bool initWithPlaceHolder(const std::string& placeholder, const std::string& fontName, float fontSize);

    TextFieldDelegate* getDelegate() const { return _delegate; }
    void setDelegate(TextFieldDelegate* delegate) { _delegate = delegate; }
    // UTF-8 characters of the input text.
    int getCharCount() const { return _charCount; }

    // On success the GL view's keyboard opens (attach) or closes (detach). False when the
    // dispatcher refused, leaving the keyboard alone.
    bool attachWithIME() override;
    bool detachWithIME() override;

    virtual const Color4B& getColorSpaceHolder();
    // Shown from the next time the placeholder is displayed.
    virtual void setColorSpaceHolder(const Color3B& color);
    virtual void setColorSpaceHolder(const Color4B& color);
    virtual void setPlaceHolder(const std::string& text);
    virtual const std::string& getPlaceHolder() const;
    // Shows one bullet (U+2022) per byte of the input text.
    virtual void setSecureTextEntry(bool value);
    virtual bool isSecureTextEntry();

    bool canAttachWithIME() override;
    bool canDetachWithIME() override;
    // `len` bytes of UTF-8. Bytes after a newline are dropped; the newline ends the input
    // (detaches) unless the delegate takes it.
    void insertText(const char* text, size_t len) override;
    // Removes the last UTF-8 character (a lead byte and its continuation bytes).
    void deleteBackward() override;
    const std::string& getContentText() override;

    // The input text (not the bullets or the placeholder shown).
    void setString(const std::string& text) override;
    const std::string& getString() const override;
    // Applies at once, also to a placeholder on show.
    void setTextColor(const Color4B& color) override;
    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;

protected:
    TextFieldDelegate* _delegate;
    int _charCount;
    std::string _inputText;
    std::string _placeHolder;
    Color4B _colorSpaceHolder;
    Color4B _colorText;
    bool _secureTextEntry;

private:
    void showPlaceHolder();
};

} // namespace lyra
