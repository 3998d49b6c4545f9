// Export macro of the base library: symbols are hidden unless marked.
#ifndef VOX_BASE_EXPORT_H
#define VOX_BASE_EXPORT_H

#if defined(VOXBASE_BUILDING)
#define VOXBASE_API __attribute__((visibility("default")))
#else
#define VOXBASE_API
#endif

#endif
