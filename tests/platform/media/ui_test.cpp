/*
 * Exercises the UI controls and the cameras by calling their methods directly and checking
 * returned values, raised events and JSON output. The control tests subscribe to a control's
 * events and compare what arrives with what the call returned, so a change that is refused or has
 * no effect must also stay silent. The camera tests derive expected screen points from the
 * camera's own axes and field of view, then run the projection backwards to see that both
 * directions agree. The last tests cover the choice of the main camera and the settings that
 * belong to a single runtime.
 */
#include "platform/media/ui.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/media/camera.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

class UiTest : public RuntimeTest {};

// Filled in by the callbacks that `countedButton` subscribes, one counter per event.
struct PressCounts {
  int clicks = 0, downs = 0, ups = 0;
};

// The callbacks hold a reference to `n`, so the counters must live for as long as the button can
// still raise events.
Button& countedButton(GameObject& obj, PressCounts& n) {
  Button& b = obj.addComponent<Button>();
  b.onClick.subscribe([&n] { ++n.clicks; });
  b.onPointerDown.subscribe([&n] { ++n.downs; });
  b.onPointerUp.subscribe([&n] { ++n.ups; });
  return b;
}

TEST_F(UiTest, ButtonDeliversPressesOnlyWhenAPlayerCouldPressIt) {
  struct Case {
    const char* name;
    // Given the panel above the button and the button itself.
    std::function<void(GameObject& panel, Button& button)> setup;
    bool delivered;
  };
  // A press can be blocked by the button itself, by its object, by the panel above it or by a
  // canvas group on either object. Transparency does not block, and a disabled group is passed
  // over even when it is set not interactable.
  const Case cases[] = {
      {"plain", [](GameObject&, Button&) {}, true},
      {"not interactable", [](GameObject&, Button& b) { b.interactable = false; }, false},
      {"disabled", [](GameObject&, Button& b) { b.setEnabled(false); }, false},
      {"own object inactive", [](GameObject&, Button& b) { b.gameObject().setActive(false); },
       false},
      {"panel inactive", [](GameObject& p, Button&) { p.setActive(false); }, false},
      {"own group not interactable",
       [](GameObject&, Button& b) {
         b.gameObject().addComponent<CanvasGroup>().interactable = false;
       },
       false},
      {"panel group not interactable",
       [](GameObject& p, Button&) { p.addComponent<CanvasGroup>().interactable = false; }, false},
      {"panel group transparent but interactable",
       [](GameObject& p, Button&) { p.addComponent<CanvasGroup>().setAlpha(0); }, true},
      {"disabled panel group has no say",
       [](GameObject& p, Button&) {
         auto& g = p.addComponent<CanvasGroup>();
         g.interactable = false;
         g.setEnabled(false);
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject& panel = make("Panel");
    GameObject& obj = make("Button", &panel.transform());
    PressCounts n;
    Button& button = countedButton(obj, n);
    // The obstacle comes after subscribing and before the first press, so a count of 0 means that
    // the press was refused, not that nobody listened.
    c.setup(panel, button);
    const int want = c.delivered ? 1 : 0;
    // The return value has to agree with the events. In a blocked row the release is refused too,
    // as no press was delivered before it.
    EXPECT_EQ(button.pointerDown(), c.delivered);
    EXPECT_EQ(button.pointerUp(), c.delivered);
    EXPECT_EQ(button.click(), c.delivered);
    EXPECT_EQ(n.downs, want);
    EXPECT_EQ(n.ups, want);
    // Down, up and `click()` together give exactly one click, so the down and up pair raises none
    // of its own.
    EXPECT_EQ(n.clicks, want);
    rt->destroy(panel);
  }
}

TEST_F(UiTest, ReleaseOfADeliveredPressIsHeardEvenAfterTheButtonWasLocked) {
  GameObject& obj = make("Laser");
  PressCounts n;
  Button& button = countedButton(obj, n);

  ASSERT_TRUE(button.pointerDown());
  button.interactable = false;  // e.g. an overload lock while the player holds the button
  // A new press is refused while locked, but the refusal must not drop the press already held: the
  // release in the next step still has to be heard.
  EXPECT_FALSE(button.pointerDown());
  EXPECT_TRUE(button.pointerUp());
  EXPECT_FALSE(button.pressed());
  EXPECT_FALSE(button.pointerUp()) << "only the release of the press itself gets through";
  EXPECT_EQ(n.downs, 1);
  EXPECT_EQ(n.ups, 1);

  // Switching the object off drops the press: nothing is left to release.
  button.interactable = true;
  ASSERT_TRUE(button.pointerDown());
  obj.setActive(false);
  EXPECT_FALSE(button.pressed());
  obj.setActive(true);
  // A locked button lets through only the release of a held press. Locking it again therefore
  // makes the false below show that switching the object off and on did drop the press.
  button.interactable = false;
  EXPECT_FALSE(button.pointerUp());
}

TEST_F(UiTest, FillAmountAndGroupAlphaStayWithinZeroToOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both properties are put through the same rows. NaN has to become 0, which a clamp made only of
  // comparisons would not ensure.
  const struct {
    float in, want;
  } cases[] = {{-0.5f, 0}, {0, 0}, {0.25f, 0.25f}, {1, 1}, {1.5f, 1}, {nan, 0}};
  GameObject& obj = make("Bar");
  Image& image = obj.addComponent<Image>();
  CanvasGroup& group = obj.addComponent<CanvasGroup>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    image.setFillAmount(c.in);
    group.setAlpha(c.in);
    EXPECT_EQ(image.fillAmount(), c.want);
    EXPECT_EQ(group.alpha(), c.want);
  }
}

TEST_F(UiTest, SliderClampsRoundsAndRaisesOnlyOnChange) {
  // `want` is the value after limiting and rounding, and `raised` tells whether the event may
  // fire. With bounds 0.5 to 2.5 the allowed whole numbers are 1 and 2, so 2.6 must give 2:
  // rounding alone would give 3, and limiting alone 2.5.
  const struct {
    const char* name;
    float min, max;
    bool whole;
    float start, set, want;
    bool raised;
  } cases[] = {
      {"inside", 0, 1, false, 0, 0.4f, 0.4f, true},
      {"above max", 0, 1, false, 0, 3, 1, true},
      {"below min", 0, 1, false, 0.5f, -2, 0, true},
      {"same value", 0, 1, false, 0.4f, 0.4f, 0.4f, false},
      {"clamped to the value it has", 0, 1, false, 1, 5, 1, false},
      {"whole numbers round", 0, 10, true, 0, 3.6f, 4, true},
      {"whole numbers round to the same", 0, 10, true, 4, 4.2f, 4, false},
      {"whole numbers inside fractional bounds", 0.5f, 2.5f, true, 1, 2.6f, 2, true},
      {"NaN is ignored", 0, 1, false, 0.5f, std::nanf(""), 0.5f, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GameObject& obj = make("Slider");
    Slider& s = obj.addComponent<Slider>();
    // The range and the rounding come before the start value, which is thus taken under the rules
    // of its row.
    s.minValue = c.min;
    s.maxValue = c.max;
    s.wholeNumbers = c.whole;
    // The start value is set without an event and before the subscription, so `raised` holds only
    // what the tested call caused.
    s.setValueWithoutNotify(c.start);
    std::vector<float> raised;
    s.onValueChanged.subscribe([&](float v) { raised.push_back(v); });
    s.setValue(c.set);
    EXPECT_EQ(s.value(), c.want);
    if (c.raised) {
      // Exactly one event, carrying the value the slider took and not the one passed in: 3.6
      // arrives as 4.
      EXPECT_EQ(raised, std::vector<float>{c.want});
    } else {
      EXPECT_TRUE(raised.empty());
    }
  }

  GameObject& obj = make("Nitrous");
  Slider& s = obj.addComponent<Slider>();
  s.maxValue = 10;
  s.setValue(8);
  s.maxValue = 5;  // a smaller tank: the shown value follows the new range
  // No `setValue` follows the new maximum, so reading the value has to respect the current range
  // by itself.
  EXPECT_EQ(s.value(), 5);
}

TEST_F(UiTest, ToggleRaisesOnChangeAndIgnoresClicksItCannotTake) {
  GameObject& obj = make("Toggle");
  Toggle& t = obj.addComponent<Toggle>();
  std::vector<bool> raised;
  t.onValueChanged.subscribe([&](bool on) { raised.push_back(on); });
  // A new toggle is off, so this call changes nothing and raises nothing. The next one raises true
  // and the click raises false, which makes up the whole list checked at the end.
  t.setIsOn(false);
  t.setIsOn(true);
  EXPECT_TRUE(t.click());
  t.interactable = false;
  EXPECT_FALSE(t.click());
  EXPECT_FALSE(t.isOn());
  EXPECT_EQ(raised, (std::vector<bool>{true, false}));
}

TEST_F(UiTest, DescribeWritesTheStateAPlayerWouldSee) {
  GameObject& obj = make("Hud");
  Image& image = obj.addComponent<Image>();
  image.setColor({1, 0, 0, 0.5f});
  image.setFillAmount(0.25f);
  obj.addComponent<Text>().setText("00:10");
  Button& button = obj.addComponent<Button>();
  button.interactable = false;
  Slider& slider = obj.addComponent<Slider>();
  slider.setValue(0.75f);

  // The entries follow the order in which the components were added: image, text, button, slider.
  // The indexes below depend on that order.
  const nlohmann::json j = obj.describe()["components"];
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0]["type"], "Image");
  // 0.5, 0.25 and 0.75 have exact binary forms, so these floats compare equal to the doubles in
  // the JSON. A value such as 0.4 would need a tolerance.
  EXPECT_EQ(j[0]["color"], nlohmann::json({1.0, 0.0, 0.0, 0.5}));
  EXPECT_EQ(j[0]["fillAmount"], 0.25);
  EXPECT_EQ(j[0]["enabled"], true);
  EXPECT_EQ(j[1]["text"], "00:10");
  // The text never had a colour set, so this is the default, opaque white.
  EXPECT_EQ(j[1]["color"], nlohmann::json({1.0, 1.0, 1.0, 1.0}));
  EXPECT_EQ(j[2]["interactable"], false);
  EXPECT_EQ(j[3]["value"], 0.75);
}

// --- cameras ------------------------------------------------------------------------------

class CameraTest : public RuntimeTest {
 protected:
  // Looking along +x from (1, 2, 3), so no axis of the camera lines up with the world's.
  Camera& makeCamera() {
    GameObject& obj = make("Camera");
    obj.transform().setPosition({1, 2, 3});
    obj.transform().setEulerAngles({0, 90, 0});
    return obj.addComponent<Camera>();
  }
  static void expectNear(const Vec3& got, const Vec3& want, float tol = 1e-3f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
  }
};

TEST_F(CameraTest, WorldToScreenUsesVerticalFieldOfViewFromTheBottomLeft) {
  Camera& cam = makeCamera();
  const Transform& t = cam.transform();
  const Vec3 eye = t.position(), fwd = t.forward(), up = t.up(), right = t.right();
  // The field of view spans the height, so half the visible height at 10 m is tan(fov / 2) * 10.
  // The width follows from the 1920 x 1080 screen, and the point up and right by both halves must
  // land on the top right corner.
  const float halfH = std::tan(glm::radians(cam.fieldOfView) / 2) * 10;  // at 10 m
  const float halfW = halfH * 1920.0f / 1080.0f;

  // The third component is the distance along the view direction, not a pixel value. It turns
  // negative behind the camera, as the check at -4 shows.
  expectNear(cam.worldToScreenPoint(eye + fwd * 10.0f), {960, 540, 10});
  expectNear(cam.worldToScreenPoint(eye + fwd * 10.0f + up * halfH + right * halfW),
             {1920, 1080, 10});
  expectNear(cam.worldToScreenPoint(eye + fwd * 10.0f - up * halfH - right * halfW), {0, 0, 10});
  EXPECT_NEAR(cam.worldToScreenPoint(eye - fwd * 4.0f).z, -4, 1e-4f);
  // Level with the camera: a finite far-off point, never a NaN that would poison indicators.
  const Vec3 level = cam.worldToScreenPoint(eye + right);
  EXPECT_TRUE(std::isfinite(level.x) && std::isfinite(level.y));

  // The vertical field of view stays the same on the new screen, so the same height still meets
  // the top edge, now at y = 600 with the centre at x = 400.
  Screen::of(*rt).setSize(800, 600);
  expectNear(cam.worldToScreenPoint(eye + fwd * 10.0f + up * halfH), {400, 600, 10});
}

TEST_F(CameraTest, ScreenRaysAndViewportPointsInvertTheProjection) {
  Camera& cam = makeCamera();
  const Transform& t = cam.transform();

  const Ray centre = cam.screenPointToRay({960, 540, 0});
  expectNear(centre.direction, t.forward(), 1e-5f);
  // The ray begins on the near plane and not at the camera's position, so distances along it count
  // from there.
  expectNear(centre.origin, t.position() + t.forward() * cam.nearClipPlane);

  // Off the centre, the line to a point on the near plane is longer than the plane's distance, so
  // the direction must be normalised for `point(25)` to mean 25 m.
  const Ray corner = cam.screenPointToRay({300, 800, 0});
  EXPECT_NEAR(glm::length(corner.direction), 1, 1e-5f);
  // Projecting a point on the ray has to return the pixel the ray came from, at whatever distance
  // the point is taken.
  const Vec3 onScreen = cam.worldToScreenPoint(corner.point(25));
  EXPECT_NEAR(onScreen.x, 300, 1e-2f);
  EXPECT_NEAR(onScreen.y, 800, 1e-2f);

  expectNear(cam.viewportToWorldPoint({0.5f, 0.5f, 5}), t.position() + t.forward() * 5.0f);
  // Viewport coordinates run from 0 to 1 from the bottom left, so (1, 0) is the bottom right
  // corner, and the depth of 7 must survive the round trip.
  expectNear(cam.worldToScreenPoint(cam.viewportToWorldPoint({1, 0, 7})), {1920, 0, 7});
}

TEST_F(CameraTest, MainIsAnEnabledCameraTaggedMainCameraOnAnActiveObject) {
  Camera& side = makeCamera();
  EXPECT_EQ(Camera::main(*rt), nullptr) << "untagged";

  GameObject& a = make("A");
  a.setTag("MainCamera");
  Camera& first = a.addComponent<Camera>();
  GameObject& b = make("B");
  b.setTag("MainCamera");
  Camera& second = b.addComponent<Camera>();
  // Both cameras qualify here, and the one made first is chosen.
  EXPECT_EQ(Camera::main(*rt), &first);

  first.setEnabled(false);
  // The answer has to follow the current state at each call: a disabled camera, an inactive
  // object, a tag set after the camera was added and a destroyed camera all change it in the steps
  // below.
  EXPECT_EQ(Camera::main(*rt), &second);
  b.setActive(false);
  EXPECT_EQ(Camera::main(*rt), nullptr);
  side.gameObject().setTag("MainCamera");
  EXPECT_EQ(Camera::main(*rt), &side);
  rt->destroy(side.gameObject());
  b.setActive(true);
  // `first` is still disabled and `side` is gone, so the reactivated second camera is the only
  // candidate left.
  EXPECT_EQ(Camera::main(*rt), &second);
}

TEST_F(CameraTest, ListenerVolumeAndScreenSizeAreClampedAndBelongToOneRun) {
  AudioListener::setVolume(*rt, 1.5f);
  EXPECT_EQ(AudioListener::volume(*rt), 1);
  AudioListener::setVolume(*rt, -1);
  EXPECT_EQ(AudioListener::volume(*rt), 0);
  AudioListener::setVolume(*rt, 0.3f);
  EXPECT_EQ(AudioListener::volume(*rt), 0.3f);

  Screen::of(*rt).setSize(800, 600);
  // A size with a zero in it is refused as a whole and not limited: the width stays at 800.
  Screen::of(*rt).setSize(0, 600);
  EXPECT_EQ(logs.countContaining("size 0 x 600 ignored", log::Level::Error), 1);
  EXPECT_EQ(Screen::width(*rt), 800);
  EXPECT_EQ(Screen::height(*rt), 600);

  // The old runtime is gone before the new one is made. If volume or screen size were kept outside
  // the runtime, 0.3 and 800 x 600 would still be there instead of the defaults.
  rt.reset();
  rt = std::make_unique<Runtime>();
  EXPECT_EQ(AudioListener::volume(*rt), 1);
  EXPECT_EQ(Screen::width(*rt), 1920);
  EXPECT_EQ(Screen::height(*rt), 1080);
}

}  // namespace
}  // namespace citywide::testing
