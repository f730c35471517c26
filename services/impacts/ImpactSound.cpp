/*
 * Filters contacts by speed before playing a knock. The whole relative velocity counts, sideways
 * motion included, and a contact at exactly kMinimumSpeed stays silent.
 */
#include "services/impacts/ImpactSound.h"

#include "platform/engine/audio/AudioSource.h"
#include "platform/engine/physics/Contact.h"

namespace propyard {

void ImpactSound::OnCreated() { m_Source = GetComponentInChildren<AudioSource>(); }

void ImpactSound::OnContactEnter(const Contact& contact) {
    if (contact.relativeVelocity.magnitude() <= kMinimumSpeed) return;
    AudioSource* source = m_Source.get();
    if (!source) return;
    source->pitch = random().Range(0.7f, 1.0f);
    source->PlayOneShot(impactSound);
}

} // namespace propyard
