import { onMounted, readonly, ref, type Ref } from 'vue'

/** False until the component is in the page. */
export function useIsMounted(): Readonly<Ref<boolean>> {
  const mounted = ref(false)
  onMounted(() => {
    mounted.value = true
  })
  return readonly(mounted)
}
