import { clsx, type ClassValue } from 'clsx'
import { extendTailwindMerge } from 'tailwind-merge'

// The kit's own shadow and radius names must count as the same groups as the
// built-in ones, or "shadow-md shadow-overlay" would keep both.
const twMerge = extendTailwindMerge({
  extend: {
    theme: {
      shadow: ['overlay', 'surface'],
      radius: ['field'],
    },
  },
})

export type { ClassValue }

/** Joins truthy classes in order; a later utility of the same group wins. */
export function mergeClasses(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs))
}
