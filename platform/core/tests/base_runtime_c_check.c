/* Compiled as C: the base-type header must stay usable from C programs. Returns 0
   when every step holds, otherwise the number of the first step that failed. */

#include <DKFoundation/DKBase.h>

#include <string.h>

int dkBaseRuntimeCCheck(void);

/* Never reset, so the test for exactly 1 below counts on a single run per process. */
static int finalized = 0;

static void countFinalize(DKTypeRef object) {
    (void)object;
    ++finalized;
}

/* The type check keeps non-numbers out of the sum; context points to the caller's int64_t total. */
static void sumEntries(DKTypeRef key, DKTypeRef value, void* context) {
    int64_t number = 0;
    (void)key;
    if (DKGetTypeID(value) == DKNumberGetTypeID() && DKNumberGetInt64((DKNumberRef)value, &number)) {
        *(int64_t*)context += number;
    }
}

int dkBaseRuntimeCCheck(void) {
    DKRuntimeClass cls;
    /* Zeroing leaves null each callback that is not set below. */
    memset(&cls, 0, sizeof cls);
    cls.className = "CCheckObject";
    cls.finalize = countFinalize;
    DKTypeID typeID = DKRuntimeRegisterClass(&cls);
    if (typeID == kDKNotATypeID) return 1;

    DKTypeRef object = DKRuntimeCreateInstance(typeID, sizeof(void*));
    /* The extra bytes hold one pointer and must start out zeroed. */
    void** slot = (void**)DKRuntimeGetExtraBytes(object);
    if (!slot || *slot != NULL) return 2;
    *slot = (void*)&finalized;
    /* Creation gives one reference and this a second, so the second of the two releases below is
       the one that finalizes. */
    DKRetain(object);
    if (DKGetRetainCount(object) != 2) return 3;
    DKRelease(object);
    DKRelease(object);
    if (finalized != 1) return 4;

    DKStringRef key = DKStringCreateWithCString("securityLevel");
    DKNumberRef level = DKNumberCreateWithInt64(2);
    DKMutableDictionaryRef options = DKDictionaryCreateMutable();
    DKDictionarySetValue(options, key, level);
    DKDictionarySetValue(options, DKStringMakeConstant("strict"), kDKBooleanTrue);
    /* The dictionary must hold its own reference, since level is still read from it in step 5. */
    DKRelease(level);
    int32_t value = 0;
    if (!DKNumberGetInt32((DKNumberRef)DKDictionaryGetValueForCStringKey(options, "securityLevel"), &value) ||
        value != 2)
        return 5;
    if (!DKBooleanGetValue((DKBooleanRef)DKDictionaryGetValue(options, DKStringMakeConstant("strict")))) return 6;
    int64_t sum = 0;
    DKDictionaryApplyFunction(options, sumEntries, &sum);
    /* Only the number 2 may count; taking the boolean as 1 would give 3. */
    if (sum != 2) return 7;
    DKRelease(options);
    DKRelease(key);
    return 0;
}
