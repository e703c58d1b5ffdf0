// The adapter of a contact (see PhysicsWorldInfo.h for the adapters' purpose): the library's
// arbiter lives in the contact itself; this leads back from it to the contact.
#pragma once

namespace lyra {

class PhysicsContact;

// The way back from a contact's adapter to the contact.
class PhysicsContactInfo
{
public:
    explicit PhysicsContactInfo(PhysicsContact* contact) : _contact(contact) {}
    PhysicsContact* getContact() const { return _contact; }

private:
    PhysicsContact* _contact;
};

} // namespace lyra
