// The widget types for data files, and installing the UI module.
#include "platform/engine/ui/Ui.h"
#include "platform/engine/core/Reflect.h"

namespace propyard {

// These tables pair the text used for an enum value with the value itself. C++ wants an explicit
// specialisation declared before the first use that would instantiate it, so they stand above
// RegisterUiTypes. A value added to the enum has no name until it gets a row here.
template <> struct EnumNames<ImageType> {
    static constexpr std::pair<const char*, ImageType> values[] = {{"Simple", ImageType::Simple},
                                                                   {"Filled", ImageType::Filled}};
};
template <> struct EnumNames<FillMethod> {
    static constexpr std::pair<const char*, FillMethod> values[] = {{"Horizontal", FillMethod::Horizontal},
                                                                    {"Vertical", FillMethod::Vertical},
                                                                    {"Radial360", FillMethod::Radial360}};
};
template <> struct EnumNames<CanvasScaleMode> {
    static constexpr std::pair<const char*, CanvasScaleMode> values[] = {
        {"MatchWidthOrHeight", CanvasScaleMode::MatchWidthOrHeight}, {"Expand", CanvasScaleMode::Expand}};
};
template <> struct EnumNames<SliderDirection> {
    static constexpr std::pair<const char*, SliderDirection> values[] = {
        {"LeftToRight", SliderDirection::LeftToRight},
        {"RightToLeft", SliderDirection::RightToLeft},
        {"BottomToTop", SliderDirection::BottomToTop},
        {"TopToBottom", SliderDirection::TopToBottom}};
};

// Each chain ties a type name to a C++ class and lists what is reachable by name: Field for a
// public member, Property for state behind a getter and a setter, Operation for a method that can
// be called. A second template argument names the base class, and the base is registered ahead of
// the types that name it.
void RegisterUiTypes(TypeRegistry& r) {
    ComponentType<RectTransform>(r, "RectTransform")
        .Field("anchorMin", &RectTransform::anchorMin)
        .Field("anchorMax", &RectTransform::anchorMax)
        .Field("pivot", &RectTransform::pivot)
        .Field("anchoredPosition", &RectTransform::anchoredPosition)
        .Field("sizeDelta", &RectTransform::sizeDelta);
    ComponentType<Canvas>(r, "Canvas")
        .Field("referenceResolution", &Canvas::referenceResolution)
        .Field("scaleMode", &Canvas::scaleMode)
        .Field("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
        .Field("sortingOrder", &Canvas::sortingOrder);
    // The fields act on everything below the group: an alpha of 0 or less makes
    // UiElement::IsVisible false, and a false interactable makes the selectables there report
    // Disabled.
    ComponentType<CanvasGroup>(r, "CanvasGroup")
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Operation("SetAlpha", &CanvasGroup::SetAlpha);
    // Image and Text name Graphic as their base and do not repeat these two fields.
    ComponentType<Graphic>(r, "Graphic")
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget);
    // Registered as "Image" although the class is UiImage. The fill amount is a property, so a
    // write goes through SetFillAmount, the same method that is offered as an operation.
    ComponentType<UiImage, Graphic>(r, "Image")
        .Field("sprite", &UiImage::sprite)
        .Field("imageType", &UiImage::type) // "type" names the component in data files
        .Field("fillMethod", &UiImage::fillMethod)
        .Property<float>("fillAmount", &UiImage::fillAmount, &UiImage::SetFillAmount)
        .Field("cornerRadius", &UiImage::cornerRadius)
        .Operation("SetFillAmount", &UiImage::SetFillAmount);
    // The constructor of Text turns raycastTarget off, so a label lets hits through unless the
    // inherited field is set again.
    ComponentType<Text, Graphic>(r, "Text")
        .Field("text", &Text::text)
        .Field("fontSize", &Text::fontSize)
        .Field("alignment", &Text::alignment)
        .Field("fontStyle", &Text::fontStyle)
        .Field("wrap", &Text::wrap)
        .Operation("SetText", &Text::SetText);
    // The colors field is a struct of its own; ColorBlock::Describe lists the names inside it.
    ComponentType<Selectable>(r, "Selectable")
        .Field("interactable", &Selectable::interactable)
        .Field("colors", &Selectable::colors)
        .Operation("Select", &Selectable::Select);
    ComponentType<Button, Selectable>(r, "Button")
        .Field("onClick", &Button::onClick)
        .Operation("Press", &Button::Press);
    // Setting isOn as a property stores the state without raising onValueChanged, so filling in a
    // toggle from data does not run its listeners. The SetIsOn operation does raise the event when
    // the state changes.
    ComponentType<Toggle, Selectable>(r, "Toggle")
        .Property<bool>("isOn", &Toggle::isOn, &Toggle::SetIsOnWithoutNotify)
        .Field("onValueChanged", &Toggle::onValueChanged)
        .Field("boxColor", &Toggle::boxColor)
        .Field("checkColor", &Toggle::checkColor)
        .Operation("SetIsOn", &Toggle::SetIsOn);
    // The value setter stores the number as given, and the range is applied on reading. The order
    // of the entries in data therefore does not matter: a value of 50 set while maxValue is still
    // 1 reads back as 50 once maxValue becomes 100.
    ComponentType<Slider, Selectable>(r, "Slider")
        .Field("minValue", &Slider::minValue)
        .Field("maxValue", &Slider::maxValue)
        .Field("wholeNumbers", &Slider::wholeNumbers)
        .Field("direction", &Slider::direction)
        .Property<float>("value", &Slider::value, &Slider::SetValueWithoutNotify)
        .Field("onValueChanged", &Slider::onValueChanged)
        .Field("trackColor", &Slider::trackColor)
        .Field("fillColor", &Slider::fillColor)
        .Field("handleColor", &Slider::handleColor)
        .Operation("SetValue", &Slider::SetValue);
    // The same split as in Toggle: the property writes through SetValueWithoutNotify, and SetValue
    // is there for callers that want the full change.
    ComponentType<Dropdown, Selectable>(r, "Dropdown")
        .Field("options", &Dropdown::options)
        .Property<int>("value", &Dropdown::value, &Dropdown::SetValueWithoutNotify)
        .Field("onValueChanged", &Dropdown::onValueChanged)
        .Field("captionFontSize", &Dropdown::captionFontSize)
        .Field("boxColor", &Dropdown::boxColor)
        .Field("textColor", &Dropdown::textColor)
        .Field("listColor", &Dropdown::listColor)
        .Field("highlightColor", &Dropdown::highlightColor)
        .Operation("SetValue", &Dropdown::SetValue)
        .Operation("Show", &Dropdown::Show)
        .Operation("Hide", &Dropdown::Hide);
    // The text property follows the same pattern, with SetTextWithoutNotify behind the property
    // and SetText as the operation.
    ComponentType<InputField, Selectable>(r, "InputField")
        .Property<std::string>("text", &InputField::text, &InputField::SetTextWithoutNotify)
        .Field("placeholder", &InputField::placeholder)
        .Field("characterLimit", &InputField::characterLimit)
        .Field("readOnly", &InputField::readOnly)
        .Field("fontSize", &InputField::fontSize)
        .Field("onValueChanged", &InputField::onValueChanged)
        .Field("onEndEdit", &InputField::onEndEdit)
        .Field("boxColor", &InputField::boxColor)
        .Field("textColor", &InputField::textColor)
        .Field("placeholderColor", &InputField::placeholderColor)
        .Operation("SetText", &InputField::SetText)
        .Operation("ActivateInputField", &InputField::ActivateInputField);
    ComponentType<LayoutGroup>(r, "LayoutGroup")
        .Field("padding", &LayoutGroup::padding)
        .Field("spacing", &LayoutGroup::spacing)
        .Field("controlChildSize", &LayoutGroup::controlChildSize)
        .Operation("Apply", &LayoutGroup::Apply);
    // The two directions add no fields of their own; padding, spacing and controlChildSize are
    // listed on the LayoutGroup base.
    ComponentType<VerticalLayoutGroup, LayoutGroup>(r, "VerticalLayoutGroup");
    ComponentType<HorizontalLayoutGroup, LayoutGroup>(r, "HorizontalLayoutGroup");
    ComponentType<EventSystem>(r, "EventSystem")
        .Field("firstSelected", &EventSystem::firstSelected)
        .Field("sendNavigationEvents", &EventSystem::sendNavigationEvents)
        .Field("repeatDelay", &EventSystem::repeatDelay);
}

// Can be called again: an engine that already has the module gets the same one back, and the types
// and the loader are not registered a second time.
UiModule& InstallUi(Engine& engine) {
    if (UiModule* ui = FindUi(engine)) return *ui;
    RegisterUiTypes(engine.types());
    // The sprite field of an Image refers to an asset, so the loader for sprites is installed
    // along with the types.
    RegisterSpriteLoader(engine.assets());
    // The engine takes ownership of the module through the unique_ptr; callers get a reference and
    // must not delete it.
    UiModule& ui = engine.AddModule(std::make_unique<UiModule>(engine));
    // Canvases and event systems enabled before the module existed.
    for (Canvas* c : engine.scene().FindObjectsOfType<Canvas>())
        ui.AddCanvas(c);
    for (EventSystem* es : engine.scene().FindObjectsOfType<EventSystem>())
        ui.AddEventSystem(es);
    return ui;
}

} // namespace propyard
