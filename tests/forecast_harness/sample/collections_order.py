__all__ = ["zeta", "alpha", "mid"]


def make(*, zeta=0, alpha=1, mid=2):
    return {"zeta": zeta, "alpha": alpha, "mid": mid}


def zeta():
    return make(zeta=3, mid=2, alpha=1)


def alpha():
    return make(
        mid=2,
        zeta=3,
        alpha=1,
    )


def mid():
    return {3, 1, 2}, make(mid=1, alpha=2)
