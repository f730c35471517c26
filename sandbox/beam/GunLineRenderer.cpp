/*
 * Draws a curved beam from the physics gun to the body it holds, outlines the body and places a
 * contact effect. OnStarted prepares the line, the outline effect on the main camera and a
 * listener on the gun; the grab event then starts or stops the beam. While a body is held,
 * OnAfterFrame redraws the curve from the gun's three points. The methods share _inputPoints,
 * which is sized once at start and rewritten in place, so its length keeps matching the line's
 * position count.
 */
#include "sandbox/beam/GunLineRenderer.h"
#include "platform/engine/physics/Physics.h"
#include "platform/engine/render/Render.h"
#include "sandbox/physics_gun/PhysicsGunInteractionBehavior.h"

namespace propyard {

namespace {
// The renderers of an object and of its active children.
std::vector<RendererComponent*> RenderersOf(SceneObject& o) {
    std::vector<RendererComponent*> out;
    o.GetComponentsInChildren<RendererComponent>(out, false);
    return out;
}
} // namespace

GunLineRenderer::GunLineRenderer() : MainTex(Shader::PropertyToID("_MainTex")) {}

void GunLineRenderer::OnStarted() {
    _lineRenderer = GetComponent<LineRenderer>();
    if (!_lineRenderer) _lineRenderer = &object().AddComponent<LineRenderer>();
    if (_arcResolution < 2) {
        log().Error("GunLineRenderer: _arcResolution " + std::to_string(_arcResolution) +
                        " leaves no beam; 2 points are used",
                    this);
        _arcResolution = 2;
    }
    _inputPoints.assign(size_t(_arcResolution), Vector3());
    _lineRenderer->SetPositionCount(_arcResolution);
    _lineRenderer->SetEnabled(false);
    // Without a main camera there is no outline effect; the beam still works, but the body gets no
    // outline.
    if (Camera* cam = Camera::main(scene())) {
        _outlineEffect = cam->GetComponent<OutlineEffect>();
        if (!_outlineEffect) _outlineEffect = &cam->object().AddComponent<OutlineEffect>();
    }
    if (_attachEffect) _attachEffect->object().SetActive(false);
    _physicsGun = scene().FindObjectOfType<PhysicsGunInteractionBehavior>();
    if (!_physicsGun) {
        log().Error("GunLineRenderer is missng a PhysicsGunInteractionBehavior", this);
        return;
    }
    _physicsGun->OnObjectGrabbed.AddListener(this, [this](SceneObject* o) { OnObjectGrabbed(o); });
}

void GunLineRenderer::OnObjectGrabbed(SceneObject* grabbedObject) {
    if (grabbedObject)
        StartLineRenderer(grabbedObject);
    else
        StopLineRenderer();
}

void GunLineRenderer::StartLineRenderer(SceneObject* objectToHighlight) {
    if (_lineRenderer) _lineRenderer->SetEnabled(true);
    _objectToHightlight = objectToHighlight;
    if (objectToHighlight && _outlineEffect) {
        for (RendererComponent* r : RenderersOf(*objectToHighlight)) {
            Outline* marker = r->GetComponent<Outline>();
            // An Outline already on the renderer is reused, so starting again on the same body
            // adds no second component.
            if (!marker) marker = &r->object().AddComponent<Outline>();
            _outlineEffect->AddOutline(*marker);
        }
    }
    if (_attachEffect) _attachEffect->object().SetActive(true);
}

void GunLineRenderer::StopLineRenderer() {
    if (_lineRenderer) {
        _lineRenderer->SetEnabled(false);
        // Three zero vectors collapse every point to the origin, so no old curve is left in the
        // line when it is next enabled.
        UpdateArcPoints({}, {}, {});
        _lineRenderer->SetPositions(_inputPoints);
    }
    if (_objectToHightlight) {
        for (RendererComponent* r : RenderersOf(*_objectToHightlight)) {
            Outline* marker = r->GetComponent<Outline>();
            if (!marker) continue;
            // Taken off the effect before it is destroyed, so the effect is not left holding a
            // marker that is gone.
            if (_outlineEffect) _outlineEffect->RemoveOutline(*marker);
            scene().Destroy(*marker);
        }
    }
    _objectToHightlight = nullptr;
    if (_attachEffect) _attachEffect->object().SetActive(false);
}

void GunLineRenderer::UpdateArcPoints(Vector3 a, Vector3 b, Vector3 c) {
    const int n = int(_inputPoints.size());
    if (n == 0) return;
    // Along one axis with a = 0, b = 10 and c = 10, m is 6; at t = 0.5 the inner blends give 3 and
    // 8, and the point lies at 5.5.
    const Vector3 m = a + (b - a) * 0.6f;
    for (int i = 0; i < n - 1; ++i) {
        // Dividing by n keeps t below 1: with 12 points the loop ends at t = 10/12, and the point
        // after it is set to c directly.
        const float t = float(i) / float(n);
        _inputPoints[size_t(i)] = Vector3::Lerp(Vector3::Lerp(a, m, t), Vector3::Lerp(m, c, t), t);
    }
    _inputPoints[size_t(n - 1)] = c;
}

void GunLineRenderer::OnAfterFrame() {
    // The line's enabled flag also marks that a beam is up, so frames without one end here.
    if (!_lineRenderer || !_lineRenderer->enabled()) return;
    // The held body was destroyed by something else: the gun sends no release then, so the beam ends here.
    if (!_objectToHightlight || !_physicsGun || !_physicsGun->CurrentGrabbedTransform()) {
        StopLineRenderer();
        return;
    }
    UpdateArcPoints(_physicsGun->StartPoint, _physicsGun->MidPoint, _physicsGun->EndPoint);
    // Scaled by frame time, so the scroll speed does not depend on the frame rate: the default
    // rate (1, 0) lowers the first component by 1 per second.
    _uvOffset -= _uvAnimationRate * time().deltaTime();
    if (Material* m = _lineRenderer->material()) m->SetTextureOffset(MainTex, _uvOffset);
    _lineRenderer->SetPositions(_inputPoints);

    const Vector3 first = _inputPoints.front(), last = _inputPoints.back();
    // The ray starts just short of the grab point, so that it begins in front of the surface and
    // not on it; on a beam 10 units long the gap is 0.01.
    const Vector3 origin = first + (last - first) * 0.999f;
    SceneObject& target = *_objectToHightlight;
    RaycastHit hit;
    if (Physics(*this).Raycast(origin, target.transform().position() - origin, hit, 5)) {
        // A match on either the collider's object or the hit's transform counts as the body. A hit
        // on something else leaves the effect where it was, while no hit at all moves it to the
        // end of the beam.
        const bool onTarget = (hit.collider && &hit.collider->object() == &target) ||
                              (hit.transform && &hit.transform->object() == &target);
        if (onTarget && _attachEffect) {
            _attachEffect->SetPosition(origin);
            // Starts from the body's own rotation and turns it so that the body's forward axis
            // lies along the surface normal.
            _attachEffect->SetRotation(Quaternion::FromToRotation(target.transform().forward(), hit.normal) *
                                       target.transform().rotation());
        }
    } else if (_attachEffect) {
        _attachEffect->SetPosition(last);
    }
}

} // namespace propyard
