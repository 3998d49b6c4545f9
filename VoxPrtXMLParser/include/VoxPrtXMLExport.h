// Export macro of the XML library: every symbol is hidden unless marked.
#ifndef VOXPRT_XML_EXPORT_H
#define VOXPRT_XML_EXPORT_H

#if defined(VOXPRT_BUILDING)
#define VOXPRT_API __attribute__((visibility("default")))
#else
#define VOXPRT_API
#endif

#endif
