// One instance per process, reached through a static pointer that the owner sets on first
// use and clears when it deletes the instance.
#pragma once

template <class T> class Singleton
{
public:
    static T* getSingletonPtr() { return ms_instance; }
    static void setSingletonPtr(T* instance) { ms_instance = instance; }

protected:
    Singleton() = default;
    ~Singleton() = default;

private:
    static T* ms_instance;
};

template <class T> T* Singleton<T>::ms_instance = nullptr;
