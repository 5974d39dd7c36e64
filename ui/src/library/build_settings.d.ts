/** The sound library's base address, ending in "/library/" (a build setting). */
declare const __KAVRA_LIBRARY_BASE__: string;
